#pragma once
// The options of pixelsieve-cli, read from its arguments with QCommandLineParser.

#include <optional>
#include <string>
#include <vector>

#include "engine/ConversionFormat.h"
#include "run/DocumentKinds.h"

namespace pixelsieve::cli {

struct CommandLine {
    std::optional<std::string> output_dir; // -o: every output folder goes here (custom)
    engine::ConversionFormat conversion_format = engine::ConversionFormat::none;
    bool recursive = false;
    bool keep_transparency = false; // PDF images with a mask as RGBA PNGs, the mask applied
    run::EnabledKinds kinds = run::EnabledKinds::all(); // -k: the document kinds to take
    bool json = false;
    bool quiet = false;
    int jobs = 1;                          // -j: documents at once; 0: the thread budget
    std::optional<std::string> files_from; // more paths, one a line, from this file ("-": stdin)
    bool null_separated = false;           // -0: the --files-from paths end in NUL instead
    std::optional<std::string> summary;    // one JSON line per document, written at the end
    std::optional<std::string> manifest;   // one JSON line per picture, written at the end
    bool skip_duplicates = false;          // a document's equal pictures written once
    std::vector<std::string> paths;        // in the given order, byte for byte as given
};

struct ParsedArguments {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    CommandLine options = {};
    std::string error = {}; // for UsageError: what was wrong, one line
};

// Reads `arguments` (without the program name). Options and paths may be mixed; "--" ends
// the options; short options compact ("-rq", "-rf jpeg") and take their value attached or as
// the next argument, long ones after "=" or as the next argument. The first of -h, -V or a
// bad value, in the order given, decides; an unknown option or a missing value always is a
// usage error. Never throws.
ParsedArguments parse_command_line(const std::vector<std::string>& arguments);

// The program's arguments without its name, for parse_command_line: UTF-8 from the wide
// command line on Windows, argv's own bytes elsewhere. Call after making the QCoreApplication.
std::vector<std::string> program_arguments(int argc, char** argv);

// The --help text, ending in a line feed.
std::string usage_text();

} // namespace pixelsieve::cli
