// Settings-file bytes through the reader; what loads in full must come back unchanged
// through the writer and the reader again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzScratch.h"
#include "settings/LiveSetting.h"
#include "settings/SettingsFile.h"

namespace {
using namespace pixelsieve;
using settings::LiveSetting;

// The eight live settings with their defaults.
struct Settings {
    // The map holds plain pointers to these settings. Each one is allocated on its own, so its
    // address stays the same when the vector grows.
    std::vector<std::unique_ptr<LiveSetting>> owned;
    settings::SettingsMap map;
    // Kept out of the map because the reader and the writer both take the theme as a separate
    // argument.
    LiveSetting theme{std::string("dark")};

    Settings()
    {
        const std::pair<const char*, LiveSetting::Value> defaults[] = {
            {"target_office", true},
            {"target_pdf", true},
            {"target_ai", true},
            {"output_option", std::string("alongside")},
            {"custom_output_path", std::string()},
            {"recursive_search", false},
            {"conversion_format", std::string("None")},
        };
        for (const auto& [key, value] : defaults) {
            owned.push_back(std::make_unique<LiveSetting>(value));
            map.emplace_back(key, owned.back().get());
        }
    }

    // The values in map order with the theme last. Two Settings objects are built with the same
    // keys, so their lists line up and can be compared with ==.
    std::vector<LiveSetting::Value> values() const
    {
        std::vector<LiveSetting::Value> all;
        for (const auto& [key, setting] : map)
            all.push_back(setting->value());
        all.push_back(theme.value());
        return all;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    Settings first;
    const settings::LoadResult loaded =
        settings::apply_settings_text(bytes, first.map, first.theme);
    if (loaded.failure)
        return 0;

    // Input without a geometry still gives the writer one, and the second load must then return
    // this fallback.
    const std::string geometry = loaded.initial_geometry.value_or("700x500+0+0");
    const settings::TextResult text =
        settings::settings_file_text(geometry, first.theme, first.map);
    if (text.failure)
        return 0; // a text that is not UTF-8 can't be written
    // Starts again from the defaults instead of reusing the first object, where a setting lost in
    // writing would keep its old value and go unnoticed. If the input set recursive_search to true
    // and the writer dropped it, this object would still say false and the comparison below would
    // fail.
    Settings second;
    const settings::LoadResult again =
        settings::apply_settings_text(text.text, second.map, second.theme);
    fuzz::check(!again.failure, "the written file does not load");
    // An empty optional equals no string, so a geometry missing from the written file fails here
    // as well as a changed one.
    fuzz::check(again.initial_geometry == geometry, "the geometry changed on the way round");
    fuzz::check(second.values() == first.values(), "a setting changed on the way round");
    return 0;
}
