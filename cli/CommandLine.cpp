/*
 * Turns the raw argument bytes into a ParsedArguments and writes the help text. program_arguments
 * gathers the bytes, and parse_command_line widens each one to a character so that
 * QCommandLineParser can split them. It then walks the options in the order given and narrows each
 * value back to bytes. The apply_ functions check one value each, store it in the CommandLine and
 * return a complaint, empty when all is well. Rules that involve several options are checked last,
 * once everything has been read. The kind names come from run::kind_choices() both for checking -k
 * and for the help.
 */
#include "cli/CommandLine.h"

#include <string_view>

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include "engine/FileNames.h"

namespace pixelsieve::cli {

namespace {

using Action = ParsedArguments::Action;

// The parser sees each byte as one Latin-1 character: the option syntax is ASCII, so it splits
// the arguments where a byte parser would, and toLatin1() gives every value back byte for byte,
// whether it is UTF-8 or a Linux file name that isn't.
QString from_bytes(const std::string& bytes)
{
    // The byte 0xE5 becomes the character U+00E5 and nothing is decoded, so no byte sequence can
    // be invalid here.
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Undoes from_bytes. The round trip is exact for text made there, since a character above U+00FF
// has no Latin-1 byte to go back to.
std::string to_bytes(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The options keep their defaults, so values read before the error don't reach the caller.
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
    // The argument takes "none" in any case too, where the settings file knows "None" alone.
    const std::string lower = engine::to_lower(value);
    // "NONE" is lowered to "none" and looked up as "None", while "PNG" is looked up as "png". The
    // complaint below quotes the value as it was typed.
    const std::optional<engine::ConversionFormat> format =
        engine::parse_conversion_format(lower == "none" ? "None" : lower);
    if (!format)
        return "unknown format '" + value + "' (none, jpeg or png)";
    options.conversion_format = *format;
    return {};
}

// Starts from an empty set, so a repeated option replaces the earlier list: "-k pdf -k ai" takes
// ai alone. Names must match exactly, without spaces or capitals.
std::string apply_kinds(CommandLine& options, const std::string& value)
{
    options.kinds = {};
    // Without this return the loop would look up an empty name and call it unknown. Here the empty
    // set is passed on, and run_program refuses it.
    if (value.empty())
        return {}; // no kind at all: reported like a window without any kind enabled
    std::string names;
    for (const run::KindChoiceText& choice : run::kind_choices())
        names += (names.empty() ? "" : ", ") + std::string(choice.cli_name);
    std::string_view rest = value;
    for (;;) {
        // When no comma is left this is npos, and substr then takes the whole rest as the last
        // name.
        const auto comma = rest.find(',');
        const std::string_view kind = rest.substr(0, comma);
        bool known = false;
        for (const run::KindChoiceText& choice : run::kind_choices())
            if (choice.cli_name == kind) {
                options.kinds.set(choice.choice);
                known = true;
            }
        if (!known)
            return "unknown document kind '" + std::string(kind) + "' (" + names + ")";
        if (comma == std::string_view::npos)
            return {};
        // For "pdf,ai" the comma is at 3, so four characters go and "ai" is left. After "pdf," an
        // empty rest is left, which the next round refuses as an unknown kind.
        rest.remove_prefix(comma + 1);
    }
}

// Takes decimal digits only, so a sign or a space is refused. Leading zeros do no harm: "008"
// gives 8.
std::string apply_jobs(CommandLine& options, const std::string& value)
{
    constexpr int most = 4096;
    int jobs = 0;
    for (const char c : value) {
        // Testing the limit before each further digit keeps the sum far from overflow: jobs is at
        // most 4096 when multiplied, so at most 40969 afterwards. "99999" is refused at its fifth
        // digit, when jobs is already 9999.
        if (c < '0' || c > '9' || jobs > most)
            return "bad number of jobs '" + value + "' (0 to " + std::to_string(most) + ")";
        jobs = jobs * 10 + (c - '0');
    }
    // The loop can't catch a value that passes the limit with its last digit, such as "5000", nor
    // an empty one, which would otherwise count as 0.
    if (value.empty() || jobs > most)
        return "bad number of jobs '" + value + "' (0 to " + std::to_string(most) + ")";
    options.jobs = jobs;
    return {};
}

// Descriptions stay empty: the help text is our own, usage_text().
struct Options {
    // The third argument, the value's name, is what makes an option take a value. Options declared
    // without it are plain switches.
    QCommandLineOption output_dir{{"o", "output-dir"}, {}, "DIR"};
    QCommandLineOption format{{"f", "format"}, {}, "FMT"};
    QCommandLineOption recursive{{"r", "recursive"}};
    QCommandLineOption keep_transparency{QStringList{"keep-transparency"}};
    // -t, --types: the name of earlier versions.
    QCommandLineOption types{{"k", "kinds", "t", "types"}, {}, "LIST"};
    QCommandLineOption json{QStringList{"json"}};
    QCommandLineOption quiet{{"q", "quiet"}};
    QCommandLineOption jobs{{"j", "jobs"}, {}, "N"};
    QCommandLineOption files_from{QStringList{"files-from"}, {}, "FILE"};
    QCommandLineOption null_separated{QStringList{"0", "null"}};
    QCommandLineOption summary{QStringList{"summary"}, {}, "FILE"};
    QCommandLineOption manifest{QStringList{"manifest"}, {}, "FILE"};
    QCommandLineOption skip_duplicates{QStringList{"skip-duplicates"}};
    QCommandLineOption help{{"h", "help"}};
    QCommandLineOption version{{"V", "version"}};
};

} // namespace

// The parser reports names and values in separate lists, so the loop below joins them again to
// judge the options in their order. The plain switches and file names don't depend on that order
// and are fetched afterwards.
ParsedArguments parse_command_line(const std::vector<std::string>& arguments)
{
    const Options o;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.addOptions({o.output_dir, o.format, o.recursive, o.keep_transparency, o.types, o.json,
                       o.quiet, o.jobs, o.files_from, o.null_separated, o.summary, o.manifest,
                       o.skip_duplicates, o.help, o.version});
    // The parser takes the first entry for the program's name and skips it. Without this one the
    // first real argument would be lost.
    QStringList texts{QStringLiteral("pixelsieve-cli")};
    for (const std::string& argument : arguments)
        texts.append(from_bytes(argument));
    // Unknown options and missing values end here, before the loop looks for -h, so "-h --bogus"
    // is a usage error. parse() leaves the reporting to the caller, where process() would print
    // and exit by itself.
    if (!parser.parse(texts))
        return usage_error(to_bytes(parser.errorText()));

    // The options in the order given, so the first -h, -V or bad value decides.
    CommandLine options;
    // Each list holds the values of all spellings of one option, in the order given.
    const QStringList formats = parser.values(o.format);
    const QStringList types = parser.values(o.types);
    const QStringList jobs = parser.values(o.jobs);
    // How many values of each list have been used. In "-k pdf -f png --types ai" the names are k,
    // f and types, and the second kind name takes types[1], "ai".
    qsizetype formats_seen = 0;
    qsizetype types_seen = 0;
    qsizetype jobs_seen = 0;
    // A name appears once for each time its option was given, in the spelling used, hence the
    // comparison with all names of an option.
    for (const QString& name : parser.optionNames()) {
        // "-h -j x" shows the help, as -h comes first, but "-j x -h" is a usage error because the
        // bad value has already returned.
        if (o.help.names().contains(name)) {
            ParsedArguments parsed;
            parsed.action = Action::Help;
            return parsed;
        }
        if (o.version.names().contains(name)) {
            ParsedArguments parsed;
            parsed.action = Action::Version;
            return parsed;
        }
        std::string complaint;
        if (o.format.names().contains(name) && formats_seen < formats.size())
            complaint = apply_format(options, to_bytes(formats[formats_seen++]));
        else if (o.types.names().contains(name) && types_seen < types.size())
            complaint = apply_kinds(options, to_bytes(types[types_seen++]));
        else if (o.jobs.names().contains(name) && jobs_seen < jobs.size())
            complaint = apply_jobs(options, to_bytes(jobs[jobs_seen++]));
        if (!complaint.empty())
            return usage_error(complaint);
    }
    // value() gives the last one when an option is repeated. isSet() tells an empty DIR from none
    // at all: the first leaves an empty string, which run_program refuses.
    if (parser.isSet(o.output_dir))
        options.output_dir = to_bytes(parser.value(o.output_dir));
    options.recursive = parser.isSet(o.recursive);
    options.keep_transparency = parser.isSet(o.keep_transparency);
    options.json = parser.isSet(o.json);
    options.quiet = parser.isSet(o.quiet);
    if (parser.isSet(o.files_from))
        options.files_from = to_bytes(parser.value(o.files_from));
    options.null_separated = parser.isSet(o.null_separated);
    if (parser.isSet(o.summary))
        options.summary = to_bytes(parser.value(o.summary));
    if (parser.isSet(o.manifest))
        options.manifest = to_bytes(parser.value(o.manifest));
    options.skip_duplicates = parser.isSet(o.skip_duplicates);
    for (const QString& path : parser.positionalArguments())
        options.paths.push_back(to_bytes(path));
    // Tested after all options are known, so -0 may stand before or after --files-from. A -h or -V
    // has returned by now and is not held up by these rules.
    if (options.null_separated && !options.files_from)
        return usage_error("-0 needs --files-from");
    // Refused now, because the file is written only after the run, when a bad name would be
    // noticed too late.
    if (options.summary && options.summary->empty())
        return usage_error("no summary file given");
    if (options.manifest && options.manifest->empty())
        return usage_error("no manifest file given");
    // A list file is enough by itself. It isn't opened here, so a list without any path shows up
    // only in run_program.
    if (options.paths.empty() && !options.files_from)
        return usage_error("no PATH given");
    ParsedArguments parsed;
    parsed.options = std::move(options);
    return parsed;
}

std::vector<std::string> program_arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
    std::vector<std::string> arguments;
#ifdef _WIN32
    // argv holds the ANSI code page there; Qt reads the wide command line.
    const QStringList all = QCoreApplication::arguments();
    // Entry 0 is the program's name.
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QByteArray utf8 = all[i].toUtf8();
        arguments.emplace_back(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    }
#else
    // Qt would decode argv as UTF-8 and lose the bytes of a file name that isn't.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
#endif
    return arguments;
}

// Lays out the extensions of each kind first, then sets them into the fixed text below the -k
// entry.
std::string usage_text()
{
    std::string kinds;
    for (const run::KindChoiceText& choice : run::kind_choices()) {
        std::string line = "                           " + std::string(choice.cli_name) + ":";
        for (const std::string& extension : run::extensions_of(choice.choice)) {
            // The 1 is the blank before the extension. With a line of 82 characters a
            // five-character extension makes exactly 88 and stays; with 83 it would make 89 and
            // moves to a new, indented line.
            if (line.size() + extension.size() + 1 > 88) {
                kinds += line + "\n";
                line = std::string(32, ' ');
            }
            line += " " + extension;
        }
        // Adds the last line of the kind, which the loop leaves unfinished, and ends it so that
        // the next entry starts on its own line.
        kinds += line + "\n";
    }
    // The extension list follows run::kind_choices() by itself, but the names after -k and the
    // words "all four" are typed here and must be changed by hand with the kinds.
    return "Usage: pixelsieve-cli [OPTIONS] PATH...\n"
           "       pixelsieve-cli [OPTIONS] --files-from FILE [PATH...]\n"
           "Pulls the embedded images out of Office (.docx, .xlsx, .pptx), PDF and Illustrator\n"
           "(.ai) documents and the other documents below; each document's images go to the\n"
           "folder <stem>media.\n"
           "PATH is a document or a folder to search for documents.\n"
           "\n"
           "  -o, --output-dir DIR   put every output folder in DIR; default: beside each "
           "document\n"
           "  -f, --format FMT       none (default), jpeg or png, any letter case: convert "
           "every image\n"
           "  -r, --recursive        also search the sub-folders of given folders\n"
           "      --keep-transparency\n"
           "                         write PDF images that have a mask (soft mask, stencil or\n"
           "                         colour key) as RGBA PNGs with the mask applied; with jpeg\n"
           "                         they are then put on white\n"
           "  -k, --kinds LIST       document kinds to take, comma-separated from office, pdf, "
           "ai,\n"
           "                         more (default: all four; -t, --types is the same):\n" +
           kinds +
           "      --json             print every run message as one JSON object per line\n"
           "  -q, --quiet            no progress display\n"
           "  -j, --jobs N           handle up to N documents at once (default 1; 0: one per\n"
           "                         core); the output is the same as with 1\n"
           "      --files-from FILE  read more PATHs from FILE, one a line (- : standard input)\n"
           "  -0, --null             the PATHs in FILE end in a NUL byte instead of a line feed\n"
           "      --summary FILE     at the end, write one JSON object per document to FILE\n"
           "                         (JSON Lines: path, outcome, output_folder, files, failures)\n"
           "      --manifest FILE    at the end, write one JSON object per picture to FILE\n"
           "                         (JSON Lines: document, file, source, size in pixels,\n"
           "                         sha256, ...; see the README)\n"
           "      --skip-duplicates  write a picture once when a document holds it more than\n"
           "                         once (the same bytes); the manifest names the file kept\n"
           "  -h, --help             show this help\n"
           "  -V, --version          show the program's version\n"
           "\n"
           "Exit status: 0 when every document gave an output folder or had no images, 1 when\n"
           "a document failed or a PATH names nothing, 2 for a usage error, 130 when the run\n"
           "was cancelled (Ctrl-C).\n";
}

} // namespace pixelsieve::cli
