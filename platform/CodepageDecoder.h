#pragma once
// Characters of a Windows code page (text in old file formats) decoded one at a time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pixelsieve::platform {

class CodepageDecoder {
  public:
    // `codepage` as Windows numbers it (932, 1252, ...) and `iconv_name` as iconv names it
    // ("CP932"); a code page the system lacks decodes nothing.
    CodepageDecoder(unsigned codepage, const char* iconv_name);
    ~CodepageDecoder();
    CodepageDecoder(const CodepageDecoder&) = delete;
    CodepageDecoder& operator=(const CodepageDecoder&) = delete;

    // One character's bytes as UTF-16; nothing when they mean nothing in the code page.
    // Never throws except std::bad_alloc.
    std::optional<std::u16string> character(std::string_view bytes);

  private:
    struct System;
    unsigned codepage_;
    std::unique_ptr<System> system_;
};

} // namespace pixelsieve::platform
