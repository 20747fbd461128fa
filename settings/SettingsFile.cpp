/*
 * Carries settings between a JSON file and the live settings. Loading reads the whole file into
 * memory, then apply_settings_text parses it and writes each value through LiveSetting::set.
 * Saving builds the complete text first and only then hands it to the atomic write, so a text that
 * can't be encoded fails before the file is touched. Load and save failures come back as
 * descriptions, while get_settings_path falls back silently.
 */
#include "settings/SettingsFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include <QString>
#include <nlohmann/json.hpp>

#include "engine/FileNames.h"
#include "platform/AppDataDir.h"
#include "platform/AtomicSave.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::settings {

namespace {

using nlohmann::json;

// The value a text setting takes from a member that is not a JSON string.
std::string as_text(const json& value)
{
    // Other values become their JSON text: 5 gives "5", null gives "null".
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Any integer but 0 is true, so -1 is too. A number with a fraction part, even 1.0, gives nothing,
// as do null, arrays and objects.
std::optional<bool> as_boolean(const json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>() != 0;
    if (value.is_number_integer())
        return value.get<std::int64_t>() != 0;
    if (value.is_string())
        return parse_boolean_word(value.get_ref<const std::string&>());
    return std::nullopt;
}

std::string errno_text(int error)
{
    return std::generic_category().message(error);
}

} // namespace

std::filesystem::path get_settings_path()
{
    const std::filesystem::path fallback(settings_file_name);
    try {
        const auto base = platform::app_data_dir();
        if (!base)
            return fallback;
        const auto folder = *base / settings_folder_name;
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // create_directories returns false for a folder that already exists, so its result is no
        // sign of failure; the error code and is_directory decide.
        if (error || !std::filesystem::is_directory(folder, error))
            return fallback;
        return folder / settings_file_name;
    } catch (...) {
        return fallback;
    }
}

std::optional<bool> parse_boolean_word(std::string_view word)
{
    static constexpr std::array<std::pair<const char*, bool>, 8> words{{{"true", true},
                                                                        {"yes", true},
                                                                        {"on", true},
                                                                        {"1", true},
                                                                        {"false", false},
                                                                        {"no", false},
                                                                        {"off", false},
                                                                        {"0", false}}};
    if (word.empty())
        return std::nullopt;
    const std::string lower = engine::to_lower(word);
    std::optional<bool> found;
    int matches = 0;
    for (const auto& [candidate, value] : words) {
        // The candidate must start with the given word, not the reverse, so "t" fits "true" but
        // "truest" fits nothing.
        if (std::string_view(candidate).starts_with(lower)) {
            ++matches;
            found = value;
        }
    }
    // "o" begins both "on" and "off", which makes two matches and no answer, while "of" leaves
    // only "off" and gives false. No word in the table begins another, so a full word matches
    // exactly once; a new entry must keep that.
    if (matches != 1)
        return std::nullopt;
    return found;
}

LoadResult apply_settings_text(std::string_view bytes, const SettingsMap& app_settings,
                               LiveSetting& theme_var)
{
    LoadResult result;
    // The JSON reader skips a byte-order mark on its own; the file format does not allow one.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        result.failure = "UTF-8 byte-order mark at the start of the file";
        return result;
    }
    json document;
    try {
        // Plain json keeps the last of two equal keys; the order of members does not matter here.
        document = json::parse(bytes.begin(), bytes.end());
    } catch (const json::exception& error) {
        result.failure = error.what();
        return result;
    }
    // Nothing has been written to the live settings yet, so malformed JSON or a top level such as
    // an array leaves them all as they were.
    if (!document.is_object()) {
        result.failure = std::string("top level is ") + document.type_name() + ", not an object";
        return result;
    }

    if (const auto it = document.find("window_geometry"); it != document.end() && it->is_string())
        result.initial_geometry = it->get<std::string>();

    for (const auto& [key, setting] : app_settings) {
        const auto it = document.find(key);
        // A missing key is no failure: the setting keeps its present value.
        if (it == document.end())
            continue;
        if (setting->is_boolean()) {
            const auto value = as_boolean(*it);
            // A null under a boolean key, for example, stops the load with "expected boolean value
            // but got null".
            if (!value) {
                result.failure = key + ": expected boolean value but got " + it->dump();
                return result;
            }
            setting->set(*value);
        } else {
            setting->set(as_text(*it));
        }
    }

    const auto theme = document.find("theme");
    // Unlike the settings above, a missing theme overwrites the present value.
    theme_var.set(theme == document.end() ? std::string("dark") : as_text(*theme));
    return result;
}

LoadResult load_settings_file(const std::filesystem::path& path, const SettingsMap& app_settings,
                              LiveSetting& theme_var)
{
    std::string bytes;
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            // Copied at once, because the calls that build the message may change errno.
            const int error = errno;
            return {std::nullopt,
                    "can't open " + platform::to_utf8(path) + ": " + errno_text(error)};
        }
        // libstdc++ throws from the stream buffer when reading a folder, whatever the mask says.
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad())
            return {std::nullopt, "can't read " + platform::to_utf8(path)};
    } catch (const std::exception& error) {
        return {std::nullopt, "can't read " + platform::to_utf8(path) + ": " + error.what()};
    }
    // An empty file reads without error and is turned down by the JSON parser instead.
    return apply_settings_text(bytes, app_settings, theme_var);
}

TextResult settings_file_text(std::string_view window_geometry, const LiveSetting& theme_var,
                              const SettingsMap& app_settings)
{
    TextResult result;
    try {
        // ordered_json writes members in the order they are added; plain json would sort them by
        // key.
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        object["window_geometry"] = std::string(window_geometry);
        object["theme"] = theme_var.text();
        for (const auto& [key, setting] : app_settings) {
            if (setting->is_boolean())
                object[key] = setting->boolean();
            else
                object[key] = setting->text();
        }
        // The last argument turns off the escaping of non-ASCII characters. With its default error
        // handling, dump throws on invalid UTF-8, which the catch below turns into a failure.
        std::string text = object.dump(4, ' ', false);
#ifdef _WIN32
        std::string crlf;
        crlf.reserve(text.size() + 16);
        // dump escapes line breaks inside values, so each '\n' met here belongs to the layout.
        // JSON counts '\r' as white space, so the loader, which reads in binary, accepts the
        // result.
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        text = std::move(crlf);
#endif
        // Reached only when dump succeeded, so `text` stays empty on failure.
        result.text = std::move(text);
    } catch (const nlohmann::json::exception& error) {
        result.failure = error.what();
    }
    return result;
}

std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view bytes)
{
    try {
        const auto failure = platform::save_atomically(path, bytes);
        if (!failure)
            return std::nullopt;
        // Indexed by the numeric value of the failed step, so the order of these texts must match
        // the order of the step's enumerators.
        static constexpr const char* kDoing[] = {"can't create a file beside ", "can't write ",
                                                 "can't replace "};
        return kDoing[int(failure->step)] + platform::to_utf8(path) + ": " + failure->reason;
    } catch (const std::exception& error) {
        // Covers exceptions from the save itself and from building the message, and keeps the
        // promise not to throw them on to the caller.
        return std::string(error.what());
    }
}

std::optional<std::string> save_settings_file(const std::filesystem::path& path,
                                              std::string_view window_geometry,
                                              const LiveSetting& theme_var,
                                              const SettingsMap& app_settings)
{
    TextResult text = settings_file_text(window_geometry, theme_var, app_settings);
    // Returning here leaves the existing file as it is.
    if (text.failure)
        return text.failure;
    return write_file_atomically(path, text.text);
}

} // namespace pixelsieve::settings
