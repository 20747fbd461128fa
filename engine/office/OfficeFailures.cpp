/*
 * Turns failures into the Japanese texts a document reports. Callers ask the ZipFailure about
 * damage first: damage gets one fixed text without detail, while other failures become a reason
 * for error_result, which adds the prefix.
 */
#include "engine/office/OfficeFailures.h"

#include <string_view>

#include "platform/Utf8Path.h"

namespace pixelsieve::engine::office {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view office_damage_text = "Office形式ではないか、ファイルが破損しています。";

} // namespace

ExtractionResult error_result(const std::string& reason)
{
    return ExtractionResult::failure("エラー: " + reason);
}

ExtractionResult damage_result()
{
    return ExtractionResult::failure(std::string(office_damage_text));
}

std::string describe(const std::string& what, const fs::path& path, const std::error_code& error)
{
    return what + ": " + platform::to_utf8(path) + " (" + error.message() + ")";
}

std::string entry_reason(const std::string& entry_name, const ZipFailure& failure)
{
    // Encryption is tested before the method, so an entry reporting both is described as
    // encrypted.
    if (failure.is_encryption())
        return "暗号化されたエントリは展開できません: " + entry_name + " (" + failure.reason + ")";
    if (failure.is_unsupported_method())
        return "対応していない圧縮方式です: " + entry_name + " (" + failure.reason + ")";
    return entry_name + ": " + failure.reason;
}

} // namespace pixelsieve::engine::office
