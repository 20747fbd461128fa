#pragma once
// What one of the helper's decoders hands back, and how it says which library it calls next.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pixelsieve::decoder {

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // width x height x 4 bytes, rows top to bottom
};

struct Outcome {
    bool ok = false;
    Picture picture;            // when ok
    std::string reason;         // when not ok
    bool may_fall_back = false; // a fallback kind may draw it (better)
};

inline Outcome failed(std::string reason, bool may_fall_back = false)
{
    Outcome outcome;
    outcome.reason = std::move(reason);
    outcome.may_fall_back = may_fall_back;
    return outcome;
}

inline Outcome drawn(Picture picture, bool may_fall_back = false)
{
    Outcome outcome;
    outcome.ok = true;
    outcome.picture = std::move(picture);
    outcome.may_fall_back = may_fall_back;
    return outcome;
}

// Called before each library call that may crash or hang, naming the library, so that the
// engine can name it if the helper dies there; `may_fall_back` as on an Outcome.
using EnterStage = std::function<void(std::string_view library, bool may_fall_back)>;

} // namespace pixelsieve::decoder
