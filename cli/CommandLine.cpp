#include "cli/CommandLine.h"

#include <string_view>

#include "engine/FileNames.h"

namespace pixelsieve::cli {

namespace {

using Action = ParsedArguments::Action;

ParsedArguments usage_error(std::string text)
{
    ParsedArguments parsed;
    parsed.action = Action::UsageError;
    parsed.error = std::move(text);
    return parsed;
}

// Empty when the value is accepted, else the complaint.
std::string apply_format(CommandLine& options, const std::string& value)
{
    const std::string lower = engine::to_lower(value);
    if (lower == "none")
        options.conversion_format = "None";
    else if (lower == "jpeg")
        options.conversion_format = "JPEG";
    else if (lower == "png")
        options.conversion_format = "PNG";
    else
        return "unknown format '" + value + "' (none, jpeg or png)";
    return {};
}

std::string apply_types(CommandLine& options, const std::string& value)
{
    options.target_office = options.target_pdf = options.target_ai = false;
    if (value.empty())
        return {}; // no kind at all: reported like a window without any kind enabled
    std::string_view rest = value;
    for (;;) {
        const auto comma = rest.find(',');
        const std::string kind(rest.substr(0, comma));
        if (kind == "office")
            options.target_office = true;
        else if (kind == "pdf")
            options.target_pdf = true;
        else if (kind == "ai")
            options.target_ai = true;
        else
            return "unknown document kind '" + kind + "' (office, pdf or ai)";
        if (comma == std::string_view::npos)
            return {};
        rest.remove_prefix(comma + 1);
    }
}

struct OptionSpec {
    char short_name;
    const char* long_name;
    bool takes_value;
};

constexpr OptionSpec option_specs[] = {
    {'o', "output-dir", true}, {'f', "format", true},   {'r', "recursive", false},
    {'t', "types", true},      {'\0', "json", false},   {'q', "quiet", false},
    {'h', "help", false},      {'V', "version", false},
};

// Applies one option; Run when parsing goes on.
ParsedArguments apply(const OptionSpec& spec, const std::string& value, CommandLine& options)
{
    ParsedArguments parsed;
    std::string complaint;
    switch (spec.short_name) {
    case 'o':
        options.output_dir = value;
        break;
    case 'f':
        complaint = apply_format(options, value);
        break;
    case 'r':
        options.recursive = true;
        break;
    case 't':
        complaint = apply_types(options, value);
        break;
    case 'q':
        options.quiet = true;
        break;
    case 'h':
        parsed.action = Action::Help;
        break;
    case 'V':
        parsed.action = Action::Version;
        break;
    default:
        options.json = true;
        break;
    }
    if (!complaint.empty())
        return usage_error(complaint);
    return parsed;
}

std::string name_of(const OptionSpec& spec)
{
    return std::string("--") + spec.long_name;
}

} // namespace

ParsedArguments parse_command_line(const std::vector<std::string>& arguments)
{
    CommandLine options;
    bool only_paths = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (only_paths || argument.size() < 2 || argument[0] != '-') {
            options.paths.push_back(argument);
            continue;
        }
        if (argument == "--") {
            only_paths = true;
            continue;
        }
        if (argument.starts_with("--")) {
            const auto equals = argument.find('=');
            const std::string name =
                argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* spec = nullptr;
            for (const OptionSpec& candidate : option_specs)
                if (name == candidate.long_name)
                    spec = &candidate;
            if (!spec)
                return usage_error("unknown option '--" + name + "'");
            std::string value;
            if (spec->takes_value) {
                if (equals != std::string::npos)
                    value = argument.substr(equals + 1);
                else if (i + 1 < arguments.size())
                    value = arguments[++i];
                else
                    return usage_error("option '" + name_of(*spec) + "' needs a value");
            } else if (equals != std::string::npos) {
                return usage_error("option '" + name_of(*spec) + "' takes no value");
            }
            ParsedArguments step = apply(*spec, value, options);
            if (step.action != Action::Run)
                return step;
            continue;
        }
        // A group of short options; one that takes a value ends the group.
        for (std::size_t k = 1; k < argument.size(); ++k) {
            const OptionSpec* spec = nullptr;
            for (const OptionSpec& candidate : option_specs)
                if (candidate.short_name != '\0' && argument[k] == candidate.short_name)
                    spec = &candidate;
            if (!spec)
                return usage_error("unknown option '-" + std::string(1, argument[k]) + "'");
            std::string value;
            if (spec->takes_value) {
                if (k + 1 < argument.size())
                    value = argument.substr(k + 1);
                else if (i + 1 < arguments.size())
                    value = arguments[++i];
                else
                    return usage_error("option '" + name_of(*spec) + "' needs a value");
                k = argument.size();
            }
            ParsedArguments step = apply(*spec, value, options);
            if (step.action != Action::Run)
                return step;
        }
    }
    if (options.paths.empty())
        return usage_error("no PATH given");
    ParsedArguments parsed;
    parsed.options = std::move(options);
    return parsed;
}

std::string usage_text()
{
    return "Usage: pixelsieve-cli [OPTIONS] PATH...\n"
           "Pulls the embedded images out of Office (.docx, .xlsx, .pptx), PDF and Illustrator\n"
           "(.ai) documents; each document's images go to the folder <stem>media.\n"
           "PATH is a document or a folder to search for documents.\n"
           "\n"
           "  -o, --output-dir DIR   put every output folder in DIR; default: beside each "
           "document\n"
           "  -f, --format FMT       none (default), jpeg or png, any letter case: convert "
           "every image\n"
           "  -r, --recursive        also search the sub-folders of given folders\n"
           "  -t, --types LIST       document kinds to take, comma-separated from office, pdf, "
           "ai\n"
           "                         (default: all three)\n"
           "      --json             print every run message as one JSON object per line\n"
           "  -q, --quiet            no progress display\n"
           "  -h, --help             show this help\n"
           "  -V, --version          show the program's version\n"
           "\n"
           "Exit status: 0 when every document gave an output folder or had no images, 1 when\n"
           "a document failed, 2 for a usage error, 130 when the run was cancelled (Ctrl-C).\n";
}

} // namespace pixelsieve::cli
