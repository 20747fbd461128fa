#pragma once
// The failure texts of the Office extraction.

#include <filesystem>
#include <string>
#include <system_error>

#include "engine/ExtractionResult.h"
#include "engine/office/ZipArchive.h"

namespace pixelsieve::engine::office {

// "エラー: " + reason.
ExtractionResult error_result(const std::string& reason);
// The failure of a package that is no Office file or is damaged.
ExtractionResult damage_result();
// what + ": " + path + " (" + the error's message + ")".
std::string describe(const std::string& what, const std::filesystem::path& path,
                     const std::error_code& error);
// The reason for a failure that is not damage, with the entry it concerns.
std::string entry_reason(const std::string& entry_name, const ZipFailure& failure);

} // namespace pixelsieve::engine::office
