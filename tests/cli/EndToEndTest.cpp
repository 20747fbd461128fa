// pixelsieve-cli as a separate process over copies of the corpus. The arguments reach it as
// Unicode (on Windows through the wide command line), so Japanese names test that path too.

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "platform/LongPath.h"
#include "platform/Utf8Path.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ImageFixtures.h"
#include "tests/support/LongFolder.h"
#include "tests/support/PdfBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipBuilder.h"

namespace pixelsieve::test {
namespace {

namespace fs = std::filesystem;
using platform::from_utf8;
using platform::to_utf8;

// Result of one finished run, filled by EndToEnd::run(). Both texts have already been through
// as_lines(), so tests can compare them directly on either platform.
struct Outcome {
    int status = -1; // exit status; -1 when the program crashed or did not start
    std::string out;
    std::string err;
};

// Goes through UTF-8 because fromStdString() reads its input as UTF-8. A path passed in the local
// narrow encoding would lose its Japanese names on Windows.
QString qt_path(const fs::path& path)
{
    return QString::fromStdString(to_utf8(path));
}

// The program's output with Windows' text-mode line ends ("\r\n", written by its C runtime)
// read as "\n", so one expectation serves both platforms.
std::string as_lines(std::string text)
{
#ifdef _WIN32
    std::string lines;
    // A "\r" is dropped only when a "\n" follows it, so "a\r\nb\rc" becomes "a\nb\rc" and a lone
    // carriage return stays visible to the tests.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            lines += text[i];
    return lines;
#else
    return text;
#endif
}

// Splits at "\n" without inventing a line after the last one: "a\n" gives {"a"}, "a\n\n" gives
// {"a", ""}, and empty text gives no lines at all. A final "" in an expected list therefore means
// that the program printed a blank line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // Keeps a last line that has no line end, which a run stopped in the middle of writing can
    // leave.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Starts the program with standard input empty and standard output and error going to files
// (on POSIX, standard error to `err_fd` instead when one is given).
class Process {
  public:
    // Returns once the child is running or has failed to start. A failure is not reported here: it
    // shows as pid() 0 and wait() -1, so tests that send signals check the pid first.
    Process(const std::vector<std::string>& arguments, const fs::path& out, const fs::path& err,
            [[maybe_unused]] int err_fd = -1)
    {
        QStringList list;
        for (const std::string& argument : arguments)
            list << QString::fromStdString(argument);
        process_.setProgram(qt_path(PIXELSIEVE_CLI_PATH));
        process_.setArguments(list);
        // A child that reads standard input gets end of file at once instead of waiting for the
        // terminal of whoever runs the tests.
        process_.setStandardInputFile(QProcess::nullDevice());
        // A file rather than a pipe: nobody has to drain it while the child runs, and
        // Interrupt::wait_for() can read it meanwhile. QProcess truncates the file by default, so
        // a later run to the same path does not show earlier output.
        process_.setStandardOutputFile(qt_path(out));
#ifndef _WIN32
        // The else of this branch reaches across the #endif to the setStandardErrorFile() call. On
        // Windows the whole condition disappears and that call is made unconditionally, so it has
        // to remain a single statement directly after the #endif.
        if (err_fd >= 0) {
            // Forwarding keeps QProcess from putting a pipe or a file on standard error. The
            // modifier then runs in the child between fork and exec and puts err_fd on descriptor
            // 2, so code added there may make only async-signal-safe calls, as dup2 is.
            process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process_.setChildProcessModifier([err_fd] { ::dup2(err_fd, 2); });
        } else
#endif
            process_.setStandardErrorFile(qt_path(err));
        process_.start();
        // The -1 means no time limit. The result is kept because the other methods must not wait
        // for or kill a child that never existed.
        started_ = process_.waitForStarted(-1);
    }
    // A failed ASSERT leaves the test early with the child possibly still running. Killing and
    // reaping it here keeps it from writing into the test's folder after the test has ended.
    ~Process()
    {
        if (started_ && process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The child's process id; 0 when it did not start.
    qint64 pid() const
    {
        return started_ ? process_.processId() : 0;
    }
    // Ends the child with SIGKILL (TerminateProcess on Windows) and reaps it.
    void kill()
    {
        // Does nothing when the child never started or its end has already been noticed, so the
        // destructor may safely follow an explicit kill().
        if (started_ && process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1);
        }
    }
    // Blocks without a time limit and gives the exit code only for a normal exit; death by a
    // signal gives -1. Call it once per process: waitForFinished() returns false for a process
    // already known to have ended, so a second call, or one after kill(), also gives -1.
    int wait()
    {
        if (!started_ || !process_.waitForFinished(-1) ||
            process_.exitStatus() != QProcess::NormalExit)
            return -1;
        return process_.exitCode();
    }

  private:
    QProcess process_;
    bool started_ = false;
};

// Gives each test a fresh input folder of good, broken, picture-less and ignored files, and run()
// to start the program on them. Several tests rely on the exact set made in SetUp(), so a file
// added there changes their expected counts and lists.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override
    {
        input = tmp / "コーパス の写し";
        // Creates the input folder and the subfolder in one call; the copies below need both to
        // exist.
        fs::create_directories(input / from_utf8("下位 フォルダ"));
        copy("office/poi_WithGIF.docx", "poi_WithGIF.docx");
        // A perfectly readable document under the "~$" name that Office gives its lock files. Only
        // its name can keep it out of a run, which the expected lists check by leaving it out.
        copy("office/poi_WithGIF.docx", "~$poi_WithGIF.docx");
        copy("office/crafted_日本語の資料 (コピー).docx", "crafted_日本語の資料 (コピー).docx");
        copy("office/crafted_empty.docx", "crafted_empty.docx");
        copy("pdf/cmyk-jpeg.pdf", "cmyk-jpeg.pdf");
        copy("pdf/CN Studios Logo.ai", "CN Studios Logo.ai");
        copy("pdf/illustrator88-earth.ai", "illustrator88-earth.ai");
        // The only document in the subfolder, so it turns up in a run over the input folder only
        // when -r is given.
        copy("pdf/issue4379.pdf", "下位 フォルダ/issue4379.pdf");
        ASSERT_TRUE(write_bytes(input / "notes.txt", "not a document"));
    }

    void copy(const char* corpus_file, const char* name)
    {
        // Without copy options copy_file() refuses an existing target and throws, so a name used
        // twice in one test fails loudly instead of replacing a fixture.
        fs::copy_file(corpus_path(corpus_file), input / from_utf8(name));
    }

    // Runs the program to its end and only then reads its two output files, since they are
    // incomplete before wait() returns. Each call reuses the same two files, and the texts are
    // copied into the Outcome, so earlier outcomes stay valid after later runs.
    Outcome run(const std::vector<std::string>& arguments)
    {
        Process process(arguments, tmp / "stdout", tmp / "stderr");
        Outcome outcome;
        outcome.status = process.wait();
        outcome.out = as_lines(read_bytes(tmp / "stdout"));
        outcome.err = as_lines(read_bytes(tmp / "stderr"));
        return outcome;
    }

    // A path below the input folder as the program writes it: platform separators.
    std::string at(const std::string& name) const
    {
        // make_preferred() turns the "/" in a name such as "下位 フォルダ/issue4379.pdf" into "\" on
        // Windows, where the expected text would otherwise not match the program's output.
        return to_utf8((input / from_utf8(name)).make_preferred());
    }

    TempDir tmp;
    fs::path input;
};

// Of the nine entries in the folder six are processed: notes.txt, the "~$" file and the subfolder
// are passed over. The other expectations check that only documents with pictures get an output
// folder.
TEST_F(EndToEnd, FolderRunPrintsTheWindowsLogAndWritesBesideTheDocuments)
{
    const Outcome outcome = run({to_utf8(input)});
    EXPECT_EQ(outcome.status, 1) << outcome.err; // crafted_empty.docx and the PostScript .ai
    const std::vector<std::string> lines = lines_of(outcome.out);
    // The order is that of the bytes in the names: "CN" comes before "cmyk" because capitals sort
    // first, and the Japanese name comes after "crafted_empty". The last "" is a blank line that
    // ends the log.
    const std::vector<std::string> expected{"フォルダ内を検索中...",
                                            "--- 6個の対象を処理します ---",
                                            "(1/6): CN Studios Logo.ai",
                                            "  -> スキップ: 画像なし",
                                            "(2/6): cmyk-jpeg.pdf",
                                            "  -> 完了",
                                            "(3/6): crafted_empty.docx",
                                            "  -> Office形式ではないか、ファイルが破損しています。",
                                            "(4/6): crafted_日本語の資料 (コピー).docx",
                                            "  -> 完了",
                                            "(5/6): illustrator88-earth.ai",
                                            "  -> PDF/AIの解析エラー: ",
                                            "(6/6): poi_WithGIF.docx",
                                            "  -> 完了",
                                            "--- すべての処理が完了しました ---",
                                            ""};
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(lines.size(), expected.size()) << outcome.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        // Index 11 is the result line of illustrator88-earth.ai, counted from 0. Adding or
        // removing an expected line before it moves this number.
        if (i == 11) // the reason after the prefix is MuPDF's
            EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];
        else
            EXPECT_EQ(lines[i], expected[i]);
    }

    // Three new "media" folders appear, one for each document reported as done. The document
    // without pictures and the two that failed leave nothing behind, not even an empty folder.
    EXPECT_EQ(list_names(input),
              (std::vector<std::string>{
                  "CN Studios Logo.ai", "cmyk-jpeg.pdf", "cmyk-jpegmedia", "crafted_empty.docx",
                  "crafted_日本語の資料 (コピー).docx", "crafted_日本語の資料 (コピー)media",
                  "illustrator88-earth.ai", "notes.txt", "poi_WithGIF.docx", "poi_WithGIFmedia",
                  "~$poi_WithGIF.docx", "下位 フォルダ"}));
    // Without a format option the picture is written as it was stored: still a GIF, and byte for
    // byte the same from both documents that contain it.
    const std::string gif = read_bytes(input / "poi_WithGIFmedia/image1.gif");
    EXPECT_EQ(gif.size(), 6554u);
    EXPECT_TRUE(gif.starts_with("GIF8"));
    EXPECT_EQ(read_bytes(input / from_utf8("crafted_日本語の資料 (コピー)media/image1.gif")), gif);
    EXPECT_EQ(list_names(input / "cmyk-jpegmedia"), std::vector<std::string>{"img_1_1.jpeg"});
    // FF D8 are the bytes every JPEG file starts with.
    EXPECT_TRUE(read_bytes(input / "cmyk-jpegmedia/img_1_1.jpeg").starts_with("\xff\xd8"));
    // Without -r the subfolder is neither searched nor written to.
    EXPECT_EQ(list_names(input / from_utf8("下位 フォルダ")),
              std::vector<std::string>{"issue4379.pdf"});
}

TEST_F(EndToEnd, CustomFolderWithConversionLeavesTheInputsAlone)
{
    // Taken before the run, so that comparing it afterwards shows any file added to, changed in or
    // removed from the input folder.
    const auto before = snapshot_tree(input);
    const fs::path output = tmp / "出力 先";
    // poi_WithGIF.docx is named twice on purpose: it must be processed once, giving a total of 2.
    // The format is in capitals to check that its case does not matter.
    const Outcome outcome =
        run({"-o", to_utf8(output), "--format", "PNG", "-q", at("poi_WithGIF.docx"),
             at("cmyk-jpeg.pdf"), at("poi_WithGIF.docx")});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Files named one by one keep the order of the arguments, poi before cmyk, unlike the sorted
    // order of a folder. There is no line about searching because no folder was given.
    EXPECT_EQ(lines_of(outcome.out),
              (std::vector<std::string>{"--- 2個の対象を処理します ---", "(1/2): poi_WithGIF.docx",
                                        "  -> 完了", "(2/2): cmyk-jpeg.pdf", "  -> 完了",
                                        "--- すべての処理が完了しました ---", ""}));
    EXPECT_EQ(snapshot_tree(input), before);
    EXPECT_EQ(list_names(output), (std::vector<std::string>{"cmyk-jpegmedia", "poi_WithGIFmedia"}));
    EXPECT_EQ(list_names(output / "poi_WithGIFmedia"), std::vector<std::string>{"image1.png"});
    EXPECT_EQ(list_names(output / "cmyk-jpegmedia"), std::vector<std::string>{"img_1_1.png"});
    // The name ending in .png proves little by itself; the signature shows that the GIF was really
    // converted.
    EXPECT_TRUE(read_bytes(output / "poi_WithGIFmedia/image1.png").starts_with("\x89PNG"));
}

// Reads each output line as a JSON object and sorts the data by type, so that headings, folders
// and progress can each be checked as a sequence of its own.
TEST_F(EndToEnd, JsonLinesOfARecursivePdfRun)
{
    const Outcome outcome = run({"--json", "-r", "-t", "pdf,ai", to_utf8(input)});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    std::vector<std::string> types;
    std::vector<std::string> headings;
    std::vector<std::string> folders;
    std::vector<double> progress;
    for (const std::string& line : lines_of(outcome.out)) {
        const nlohmann::json object = nlohmann::json::parse(line);
        // Exactly two members, "type" and "data"; a third would change the format for whoever
        // reads these lines.
        ASSERT_EQ(object.size(), 2u) << line;
        const std::string type = object.at("type");
        types.push_back(type);
        // Log lines that start with "(" are the document headings, such as "(1/4): CN Studios
        // Logo.ai". Result lines start with two spaces and are therefore not collected.
        if (type == "progress")
            progress.push_back(object.at("data").get<double>());
        else if (type == "enable_open_folder")
            folders.push_back(object.at("data"));
        else if (type == "log" && object.at("data").get<std::string>().starts_with("("))
            headings.push_back(object.at("data"));
    }
    // Guards the access to types[1] below when the program printed too little.
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(lines_of(outcome.out).front(), R"({"type":"log","data":"フォルダ内を検索中..."})");
    EXPECT_EQ(types[1], "state");
    EXPECT_EQ(lines_of(outcome.out).back(), R"({"type":"state","data":"finished"})");
    EXPECT_EQ(headings,
              (std::vector<std::string>{"(1/4): CN Studios Logo.ai", "(2/4): cmyk-jpeg.pdf",
                                        "(3/4): illustrator88-earth.ai", "(4/4): issue4379.pdf"}));
    // Two folders for four documents: the one without pictures and the one that fails announce
    // none.
    EXPECT_EQ(folders,
              (std::vector<std::string>{at("cmyk-jpegmedia"), at("下位 フォルダ/issue4379media")}));
    // Each finished document adds 100/4 = 25, whether it gave pictures, had none or failed, so the
    // last value is 100 even in a run that exits with 1.
    EXPECT_EQ(progress, (std::vector<double>{25.0, 50.0, 75.0, 100.0}));
    EXPECT_EQ(list_names(input / from_utf8("下位 フォルダ/issue4379media")),
              (std::vector<std::string>{"img_1_1.png", "img_1_2.png"}));
    // The -t list names only pdf and ai, so the Word documents in the same folder are left alone.
    EXPECT_FALSE(fs::exists(input / "poi_WithGIFmedia"));
}

// Failing documents, a .docx and a .pdf that write one output folder, conversions: the same
// lines and the same files with any number of jobs. Each run replaces the last one's folders.
// JPEG, since the PNG encoder's bytes (not its pixels) differ with the threads it is given.
TEST_F(EndToEnd, JobsPrintAndWriteWhatARunOfOneAtATimeDoes)
{
    // Gives cmyk-jpeg.docx the same stem as cmyk-jpeg.pdf beside it, so both want the folder
    // "cmyk-jpegmedia". The next copy repeats a stem in a different folder, where no clash arises.
    copy("office/poi_WithGIF.docx", "cmyk-jpeg.docx");
    copy("pdf/cmyk-jpeg.pdf", "下位 フォルダ/poi_WithGIF.pdf");
    for (const char* mode : {"--json", "-q"}) {
        SCOPED_TRACE(mode);
        // The run without --jobs is the reference; the runs below must match its status, both of
        // its outputs and the files it wrote.
        const Outcome one = run({mode, "-r", "-f", "jpeg", to_utf8(input)});
        EXPECT_EQ(one.status, 1) << one.err;
        // Taken after the reference run, so it includes the output folders. The later runs write
        // over them, and a run that added new numbered folders instead would make the trees
        // differ.
        const auto written = snapshot_tree(input);
        for (const char* jobs : {"3", "0"}) {
            SCOPED_TRACE(jobs);
            const Outcome many = run({mode, "-r", "-f", "jpeg", "--jobs", jobs, to_utf8(input)});
            EXPECT_EQ(many.status, one.status) << many.err;
            EXPECT_EQ(many.out, one.out);
            EXPECT_EQ(many.err, one.err);
            // EXPECT_TRUE around the comparison makes a failure print the short message instead of
            // the contents of both trees.
            EXPECT_TRUE(snapshot_tree(input) == written) << "the written files differ";
        }
    }
    // The .pdf came later and took a folder of its own: the .docx's stays.
    EXPECT_EQ(list_names(input / "cmyk-jpegmedia"), std::vector<std::string>{"image1.jpeg"});
    EXPECT_EQ(list_names(input / "cmyk-jpegmedia_2"), std::vector<std::string>{"img_1_1.jpeg"});
}

TEST_F(EndToEnd, SummaryOfAListOfPathsEndedByNul)
{
    // The character '\0' is appended, not the string "\0", which would add nothing because a C
    // string ends at its first NUL. The last entry is a folder, so the list is also shown to
    // accept folders.
    const std::string list = at("poi_WithGIF.docx") + '\0' + at("crafted_empty.docx") + '\0' +
                             at("下位 フォルダ") + '\0';
    ASSERT_TRUE(write_bytes(tmp / "一覧", list));
    const fs::path summary = tmp / "要約.jsonl";
    // The path given as an argument comes first and the entries of the list follow. Two jobs are
    // used so that the order of the summary is checked under parallel work.
    const Outcome outcome = run({"-q", "-j", "2", "-0", "--files-from", to_utf8(tmp / "一覧"),
                                 "--summary", to_utf8(summary), at("cmyk-jpeg.pdf")});
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    // Each summary object is flattened to "path outcome files failures", for example "...
    // output_folder 1 0", so that one comparison covers all lines and their order.
    std::vector<std::string> got;
    for (const std::string& line : lines_of(read_bytes(summary))) {
        const nlohmann::json object = nlohmann::json::parse(line);
        got.push_back(object.at("path").get<std::string>() + " " +
                      object.at("outcome").get<std::string>() + " " +
                      std::to_string(object.at("files").get<int>()) + " " +
                      std::to_string(object.at("failures").size()));
    }
    // The broken document has a line of its own with 0 files and 1 failure, and the folder is
    // represented by the document found inside it, not by its own path.
    EXPECT_EQ(got,
              (std::vector<std::string>{at("cmyk-jpeg.pdf") + " output_folder 1 0",
                                        at("poi_WithGIF.docx") + " output_folder 1 0",
                                        at("crafted_empty.docx") + " failure 0 1",
                                        at("下位 フォルダ/issue4379.pdf") + " output_folder 2 0"}));
}

TEST_F(EndToEnd, FolderWithoutDocumentsIsAnEmptyRun)
{
    // The subfolder holds only a .pdf, so asking for ai finds nothing. That counts as success with
    // status 0, in contrast to a path that does not exist.
    const Outcome outcome = run({"-t", "ai", to_utf8(input / from_utf8("下位 フォルダ"))});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(lines_of(outcome.out),
              (std::vector<std::string>{"フォルダ内を検索中...", "--- 0個の対象を処理します ---",
                                        "処理対象ファイルが見つかりませんでした。"}));
    EXPECT_EQ(outcome.err, "");
}

TEST_F(EndToEnd, UsageErrorsExitWithTwoAndNothingOnStandardOutput)
{
    // In order: no arguments, an unknown option, an unsupported format, an unknown kind beside a
    // known one, an empty kind list, an empty output folder, -o without its value, and a single
    // path whose type is not supported.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"--frobnicate", to_utf8(input)},
        {"-f", "tiff", to_utf8(input)},
        {"-t", "office,doc", to_utf8(input)},
        {"-t", "", to_utf8(input)},
        {"-o", "", to_utf8(input)},
        {to_utf8(input), "-o"},
        {at("notes.txt")},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments.empty() ? std::string("(none)") : arguments.front());
        const Outcome outcome = run(arguments);
        // Status 2 keeps a wrong command line apart from status 1, which means that the run took
        // place but something in it failed.
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(outcome.err.starts_with("pixelsieve-cli: ")) << outcome.err;
    }
    // The eight files and one subfolder made by SetUp().
    EXPECT_EQ(list_names(input).size(), 9u); // nothing written
}

// A path that names nothing is said on standard error and fails the run; the others run.
TEST_F(EndToEnd, APathThatDoesNotExistFailsTheRun)
{
    const Outcome outcome = run({at("nowhere.docx"), at("poi_WithGIF.docx")});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "pixelsieve-cli: no such file or folder: " + at("nowhere.docx") + "\n");
    // The missing path is not counted, so the total is 1 although two paths were given.
    EXPECT_EQ(lines_of(outcome.out).front(), "--- 1個の対象を処理します ---");
    EXPECT_TRUE(fs::is_directory(input / "poi_WithGIFmedia"));
}

// One document of every other kind, made by LibreOffice (tests/data); the kinds it has no
// file of take a copy under their name, since the package or the compound file decides how
// it is read, not the name. Each gets its own output folder with pictures in it, and the
// three older kinds alone find none of them.
TEST_F(EndToEnd, EveryOtherKindGetsItsOutputFolder)
{
    const fs::path folder = tmp / "その他の文書";
    fs::create_directories(folder);
    const fs::path packages = from_utf8(PIXELSIEVE_PACKAGE_FIXTURES);
    const fs::path legacy = from_utf8(PIXELSIEVE_LEGACY_DATA);
    // Each pair is the file to copy and the extension it gets. Some extensions are in capitals
    // (".PPSM", ".XLT", ".EPUB") to check that case does not matter when kinds are recognised.
    const std::vector<std::pair<fs::path, std::string>> documents{
        {packages / "poi_WithGIF.docm", ".docm"},
        {packages / "poi_WithGIF.dotx", ".dotx"},
        {packages / "poi_WithGIF.docm", ".dotm"},
        {packages / "poi_WithDrawing.xlsm", ".xlsm"},
        {packages / "poi_WithDrawing.xltx", ".xltx"},
        {packages / "poi_WithDrawing.xlsm", ".xltm"},
        {packages / "poi_WithDrawing.xlsm", ".xlsb"},
        {packages / "poi_bug65523.pptm", ".pptm"},
        {packages / "poi_bug65523.potx", ".potx"},
        {packages / "poi_bug65523.pptm", ".potm"},
        {packages / "poi_bug65523.pptm", ".ppsx"},
        {packages / "poi_bug65523.pptm", ".PPSM"},
        {legacy / "various.doc", ".doc"},
        {legacy / "various.doc", ".dot"},
        {legacy / "drawing.xls", ".xls"},
        {legacy / "drawing.xls", ".XLT"},
        {legacy / "album.ppt", ".ppt"},
        {legacy / "album.ppt", ".pot"},
        {legacy / "album.ppt", ".pps"},
        {packages / "poi_WithGIF.odt", ".odt"},
        {packages / "poi_WithGIF.ott", ".ott"},
        {packages / "poi_WithDrawing.ods", ".ods"},
        {packages / "poi_WithDrawing.ots", ".ots"},
        {packages / "poi_bug65523.odp", ".odp"},
        {packages / "poi_bug65523.otp", ".otp"},
        {packages / "poi_bug65523.odg", ".odg"},
        {packages / "poi_VariousPictures.epub", ".EPUB"},
    };
    // Stems of their own ("文書docm.docm"), so that no two share an output folder.
    auto name_of = [](const std::string& extension) {
        // substr(1) drops the dot, so ".docm" gives "文書docm.docm" and the output folder
        // "文書docmmedia". With a shared stem the folders would collide and the check for each kind
        // would mean nothing.
        return "文書" + extension.substr(1) + extension;
    };
    for (const auto& [source, extension] : documents)
        fs::copy_file(source, folder / from_utf8(name_of(extension)));

    const Outcome older = run({"--kinds", "office,pdf,ai", to_utf8(folder)});
    EXPECT_EQ(older.status, 0) << older.err;
    EXPECT_NE(older.out.find("--- 0個の対象を処理します ---"), std::string::npos) << older.out;

    const Outcome outcome = run({"--kinds", "more", to_utf8(folder)});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    // The expected total comes from the table, so a new row needs no change here; it fails if even
    // one kind is not recognised.
    EXPECT_NE(
        outcome.out.find("--- " + std::to_string(documents.size()) + "個の対象を処理します ---"),
        std::string::npos)
        << outcome.out;
    for (const auto& [source, extension] : documents) {
        SCOPED_TRACE(extension);
        const fs::path media = folder / from_utf8("文書" + extension.substr(1) + "media");
        // With an error code is_empty() does not throw when the folder is missing. It returns
        // false then, so the is_directory() check is the one that reports it and the loop goes on
        // to the remaining kinds.
        std::error_code error;
        EXPECT_TRUE(fs::is_directory(media));
        EXPECT_FALSE(fs::is_empty(media, error));
    }
}

// A logo with a soft mask comes out as RGB without the flag, as RGBA with it; on "jpeg" the
// kept picture is put on white, so its clear corner is white rather than the logo's colour.
TEST_F(EndToEnd, KeepTransparencyWritesTheMaskedLogoAsRgba)
{
    PdfBuilder pdf;
    // Each mask row is 8 bytes, one per pixel. The left four are 0 (clear), and the right four are
    // 0xFF (opaque) in rows 0 to 3 and 0 below, so only the upper right quarter of the logo shows.
    const int mask = pdf.add_flate_image(8, 8, 8, "/ColorSpace /DeviceGray", [](int y) {
        return std::string(4, '\0') + std::string(4, y < 4 ? '\xFF' : '\0');
    });
    // A row is 8 pixels of 3 bytes, all 0x20, which makes the whole logo a dark grey of (32, 32,
    // 32). The mask alone decides where it is seen.
    const int logo = pdf.add_flate_image(
        8, 8, 8, "/Type /XObject /Subtype /Image /ColorSpace /DeviceRGB /SMask " + ref(mask),
        [](int) { return std::string(8 * 3, '\x20'); });
    pdf.add_page_with({logo});
    const fs::path logo_pdf = tmp / "ロゴ.pdf";
    ASSERT_TRUE(write_bytes(logo_pdf, pdf.build()));
    // Reads the colour type from the PNG header: 8 bytes of signature, 4 of length, 4 of "IHDR", 4
    // each of width and height and 1 of bit depth put it at offset 25. A value of 2 is RGB and 6
    // is RGBA; -1 means the file is too short or missing.
    const auto colour_type = [](const fs::path& png) {
        const std::string bytes = read_bytes(png);
        return bytes.size() > 25 ? static_cast<int>(bytes[25]) : -1;
    };

    // Each of the three runs writes to a folder of its own, so no check can be satisfied by a
    // picture left from an earlier run.
    Outcome outcome = run({"-q", "-o", to_utf8(tmp / "off"), to_utf8(logo_pdf)});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(colour_type(tmp / "off/ロゴmedia/img_1_1.png"), 2) << "RGB";
    outcome = run({"-q", "--keep-transparency", "-o", to_utf8(tmp / "on"), to_utf8(logo_pdf)});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(colour_type(tmp / "on/ロゴmedia/img_1_1.png"), 6) << "RGBA";
    outcome = run({"-q", "--keep-transparency", "-f", "jpeg", "-o", to_utf8(tmp / "jpeg"),
                   to_utf8(logo_pdf)});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const auto jpeg = decode_image(tmp / "jpeg/ロゴmedia/img_1_1.jpeg");
    ASSERT_TRUE(jpeg);
    // Pixel (1, 1) lies in the clear left half and (6, 1) in the opaque quarter, where the colour
    // is 32. The limits of 240 and 60 leave room for what JPEG compression changes.
    EXPECT_GE(jpeg->at(1, 1).r, 240) << "clear: white";
    EXPECT_LE(jpeg->at(6, 1).r, 60) << "opaque: the logo's colour";
}

TEST_F(EndToEnd, VersionAndHelp)
{
    const Outcome version = run({"-V"});
    EXPECT_EQ(version.status, 0);
    // The version is joined to the text by the compiler, so PIXELSIEVE_VERSION has to be defined
    // as a string literal.
    EXPECT_EQ(version.out, "pixelsieve-cli " PIXELSIEVE_VERSION "\n");
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: pixelsieve-cli [OPTIONS] PATH...\n"));
}

// Enough documents that a run with conversion lasts well beyond the first Ctrl-C.
class Interrupt : public EndToEnd {
  protected:
    void SetUp() override
    {
        EndToEnd::SetUp();
        many = tmp / "多数";
        fs::create_directories(many);
        // The numbers run from 1000 to 1299, all of four digits, so sorting by name is also
        // sorting by number. Each document has its own stem and therefore its own output folder.
        for (int i = 0; i < 300; ++i)
            fs::copy_file(corpus_path("office/poi_WithGIF.docx"),
                          many / from_utf8("文書 " + std::to_string(1000 + i) + ".docx"));
    }

    // Waits until standard output shows `text`; false after 60 s.
    bool wait_for(const std::string& text)
    {
        // Reads the whole file again on each turn. The 60 s are the sum of the sleeps; the reading
        // comes on top. It depends on the child's lines reaching the file while it is still
        // running.
        for (int i = 0; i < 60000; ++i) {
            if (read_bytes(tmp / "stdout").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    fs::path many;
};

// Ctrl-C as a signal to one child process is POSIX; Windows delivers it to a whole console.
#ifdef _WIN32
#define PIXELSIEVE_SKIP_WITHOUT_SIGNALS() GTEST_SKIP() << "sends SIGINT to one child (POSIX)"
#else
// Expands to a harmless statement so that the call with its semicolon compiles. The Windows form
// returns from the function it stands in, so the macro belongs directly in a test body and not in
// a helper.
#define PIXELSIEVE_SKIP_WITHOUT_SIGNALS() (void)0
#endif

TEST_F(Interrupt, FirstCtrlCFinishesTheDocumentInHandAndEndsCancelled)
{
    PIXELSIEVE_SKIP_WITHOUT_SIGNALS();
    Process process({"--json", "-f", "png", to_utf8(many)}, tmp / "stdout", tmp / "stderr");
    ASSERT_GT(process.pid(), 0);
    // The second heading shows that the run is well under way with almost all documents still to
    // come, so the signal arrives neither during start-up nor after the end.
    ASSERT_TRUE(wait_for("(2/300)"));
#ifndef _WIN32
    ::kill(pid_t(process.pid()), SIGINT);
#endif
    // 130 is 128 plus 2, the number of SIGINT. Since wait() gives -1 for a process killed by a
    // signal, this also shows that the program caught the signal and exited by itself.
    EXPECT_EQ(process.wait(), 130);

    const std::vector<std::string> lines = lines_of(read_bytes(tmp / "stdout"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"type":"state","data":"cancelled"})");
    // Every document begun was finished: its heading is followed by outcome and progress.
    std::size_t headings = 0;
    std::size_t progress = 0;
    for (const std::string& line : lines) {
        const nlohmann::json object = nlohmann::json::parse(line);
        if (object["type"] == "progress")
            ++progress;
        else if (object["type"] == "log" && object["data"].get<std::string>().starts_with("("))
            ++headings;
    }
    // A document dropped halfway would have printed its heading but no progress, making the first
    // count larger.
    EXPECT_EQ(headings, progress);
    // Shows that the run really stopped early; a run that ignored the signal would reach 300.
    EXPECT_LT(headings, 300u);
    // The cancelled state follows directly after the progress of the last document. The index is
    // valid because wait_for() has already seen the second heading, so there are more than two
    // lines.
    EXPECT_EQ(lines[lines.size() - 2].find(R"({"type":"progress")"), 0u);
    // Names with this prefix are the work folders used while unpacking; a cancelled run must have
    // removed its own.
    for (const std::string& name : list_names(many))
        EXPECT_FALSE(name.starts_with("作業中_")) << name;
}

// With several jobs the board's workers wait for one another; the Ctrl-C wakes them, and
// the run ends cancelled with its summary written.
TEST_F(Interrupt, FirstCtrlCEndsARunOfSeveralJobsCancelledWithItsSummary)
{
    PIXELSIEVE_SKIP_WITHOUT_SIGNALS();
    const fs::path summary = tmp / "summary.json";
    Process process(
        {"--json", "--jobs", "3", "--summary", to_utf8(summary), "-f", "png", to_utf8(many)},
        tmp / "stdout", tmp / "stderr");
    ASSERT_GT(process.pid(), 0);
    ASSERT_TRUE(wait_for("(2/300)"));
#ifndef _WIN32
    ::kill(pid_t(process.pid()), SIGINT);
#endif
    EXPECT_EQ(process.wait(), 130);
    const std::vector<std::string> lines = lines_of(read_bytes(tmp / "stdout"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"type":"state","data":"cancelled"})");
    // A cancelled run still writes its summary, and the next check makes sure that it is not just
    // an empty file.
    EXPECT_TRUE(fs::is_regular_file(summary));
    EXPECT_FALSE(read_bytes(summary).empty());
}

// The manifest is written after a Ctrl-C too: a line for each picture of the documents the
// run finished, each naming a file of its output folder.
TEST_F(Interrupt, FirstCtrlCEndsARunWithItsManifestOfTheDocumentsDone)
{
    PIXELSIEVE_SKIP_WITHOUT_SIGNALS();
    const fs::path manifest = tmp / "一覧.jsonl";
    Process process({"--json", "--skip-duplicates", "--manifest", to_utf8(manifest), "-f", "png",
                     to_utf8(many)},
                    tmp / "stdout", tmp / "stderr");
    ASSERT_GT(process.pid(), 0);
    ASSERT_TRUE(wait_for("(2/300)"));
#ifndef _WIN32
    ::kill(pid_t(process.pid()), SIGINT);
#endif
    EXPECT_EQ(process.wait(), 130);
    // A set, because a document with several pictures has several lines and must be counted once.
    std::set<std::string> documents;
    for (const std::string& line : lines_of(read_bytes(manifest))) {
        const nlohmann::json object = nlohmann::json::parse(line);
        documents.insert(object["document"].get<std::string>());
        const fs::path folder = from_utf8(object["output_folder"].get<std::string>());
        // A picture skipped as a duplicate has a null "file" and names the kept one in
        // "duplicate_of". Both are looked up in the output folder of the same line.
        const std::string file = object["file"].is_null()
                                     ? object["duplicate_of"].get<std::string>()
                                     : object["file"].get<std::string>();
        EXPECT_TRUE(fs::is_regular_file(folder / from_utf8(file))) << line;
    }
    // At least one document keeps the loop above from passing on an empty manifest; fewer than 300
    // shows that the run was cut short.
    EXPECT_GE(documents.size(), 1u);
    EXPECT_LT(documents.size(), 300u);
}

TEST_F(Interrupt, SecondCtrlCEndsTheProcessAtOnce)
{
    PIXELSIEVE_SKIP_WITHOUT_SIGNALS();
    Process process({"-f", "png", to_utf8(many)}, tmp / "stdout", tmp / "stderr");
    ASSERT_GT(process.pid(), 0);
    ASSERT_TRUE(wait_for("(2/300)"));
#ifndef _WIN32
    ::kill(pid_t(process.pid()), SIGINT);
    ::kill(pid_t(process.pid()), SIGINT);
#endif
    // The same status as after one Ctrl-C, and again an exit of the program's own, not death by
    // the signal. The missing closing line below shows that the run did not go on to its normal
    // end.
    EXPECT_EQ(process.wait(), 130);
    EXPECT_EQ(read_bytes(tmp / "stdout").find("すべての処理が完了しました"), std::string::npos);
}

TEST_F(EndToEnd, ProgressBarGoesToATerminalOnStandardError)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs a pseudo-terminal (POSIX openpty)";
#else
    // The child gets the slave end as its standard error and so sees a real terminal, while the
    // test reads from the master end what was drawn there. The parent closes its own copy of the
    // slave after the start; while that stayed open, the master would never report that the other
    // side had closed.
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Because a descriptor is passed, the "stderr" path is not used on this platform.
    Process process({at("poi_WithGIF.docx"), at("cmyk-jpeg.pdf")}, tmp / "stdout", tmp / "stderr",
                    slave);
    ::close(slave);
    std::string terminal;
    char buffer[4096];
    // Everything is read before wait() is called. A terminal holds only a limited amount of unread
    // output, so a child that filled it would block while the test waited for it to end.
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // Gives up after 10 s without output, so a child that hangs silently cannot keep this loop
        // going. A closed slave also counts as ready, and the read below then ends the loop.
        if (::poll(&ready, 1, 10000) <= 0)
            break;
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            break; // EIO once the program has closed its side
        terminal.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    EXPECT_EQ(process.wait(), 0);
    // The bar's closing bracket followed by the count; one drawing is expected for each of the two
    // documents.
    EXPECT_NE(terminal.find("] 1/2"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("] 2/2"), std::string::npos) << terminal;
    // None of the bar may reach standard output, so that a redirected log stays readable. The
    // search for '[' works because neither the file names nor the log lines here contain one.
    EXPECT_EQ(read_bytes(tmp / "stdout").find("/2\r"), std::string::npos);
    EXPECT_EQ(read_bytes(tmp / "stdout").find('['), std::string::npos);
#endif
}

// Runs killed (SIGKILL) while they unpack leave their work folders; the next run removes
// them, and never a folder of that name that the program did not make.
TEST(KilledRuns, LeaveNoWorkFolderAfterTheNextRun)
{
    TempDir tmp;
    const fs::path document = tmp / "大きな報告書.docx";
    // Twelve pictures of 40 MB that compress to almost nothing: the unpacking takes a while.
    ZipBuilder zip = docx_with_media({});
    // Each entry is 40 << 20 = 41,943,040 bytes of one repeated letter, a different letter for
    // each picture, so no two pictures are equal.
    for (int i = 0; i < 12; ++i)
        zip.file("word/media/image" + std::to_string(i) + ".bmp",
                 std::string(std::size_t{40} << 20, char('a' + i)));
    ASSERT_TRUE(zip.write(document));
    // This folder has the very name a work folder for the document would start with. The program
    // has to work under another name and must leave this one and its file alone.
    const fs::path users = tmp / "作業中_大きな報告書";
    fs::create_directory(users);
    ASSERT_TRUE(write_bytes(users / from_utf8("メモ.txt"), "the user's"));

    // Three killed runs in a row, so that runs also start with the remains of an earlier one
    // present.
    for (int kill = 0; kill < 3; ++kill) {
        SCOPED_TRACE(kill);
        Process process({to_utf8(document)}, tmp / "stdout", tmp / "stderr");
        ASSERT_GT(process.pid(), 0);
        // Killed once a work folder of its own has begun to fill.
        bool unpacking = false;
        // Waits at least 30 s in total, 60000 turns of 500 µs, and leaves as soon as a work folder
        // is seen.
        for (int wait = 0; wait < 60000 && !unpacking; ++wait) {
            std::error_code error;
            // The child creates and removes entries while this loop scans the folder. With the
            // error code, a failed step ends this scan and the next turn starts over, where the
            // plain iterator would throw.
            for (fs::directory_iterator it(tmp.path(), error), end; !error && it != end;
                 it.increment(error))
                if (it->path() != users &&
                    to_utf8(it->path().filename()).starts_with("作業中_大きな報告書") &&
                    fs::exists(it->path() / "word" / "media"))
                    unpacking = true;
            if (!unpacking)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(unpacking) << "the run ended before it could be killed";
        process.kill();
    }

    Process last({to_utf8(document)}, tmp / "stdout", tmp / "stderr");
    EXPECT_EQ(last.wait(), 0) << read_bytes(tmp / "stderr");
    // The complete content of the folder: the two output files of Process, the user's folder, the
    // document and its pictures. Any work folder left by the killed runs would appear here as an
    // extra name.
    EXPECT_EQ(list_names(tmp.path()),
              (std::vector<std::string>{"stderr", "stdout", "作業中_大きな報告書",
                                        "大きな報告書.docx", "大きな報告書media"}));
    EXPECT_EQ(list_names(users), std::vector<std::string>{"メモ.txt"});
    EXPECT_EQ(read_bytes(users / from_utf8("メモ.txt")), "the user's");
    // All twelve pictures arrived, so the remains of the killed runs did not disturb the last one.
    EXPECT_EQ(list_names(tmp / "大きな報告書media").size(), 12u);
}

// A folder whose path passes 260 characters, searched and written beside the documents and
// into a custom folder as long; no line, JSON object or summary shows the long form's prefix.
TEST_F(EndToEnd, LongFoldersAreSearchedWrittenAndShownPlain)
{
    const fs::path folder = make_long_folder(tmp / "long", 300);
    const fs::path custom = make_long_folder(tmp / "out", 300);
    // The test's own file calls go through long_path() for these folders, while the program is
    // given the plain path below and has to cope with its length itself.
    fs::create_directories(platform::long_path(folder / "sub"));
    for (const char* name : {"poi_WithGIF.docx", "cmyk-jpeg.pdf"})
        fs::copy_file(input / name, platform::long_path(folder / "sub" / name),
                      fs::copy_options::none);
    const fs::path summary = tmp / "summary.jsonl";
    // The first pass leaves media folders inside the searched tree. They contain only pictures, so
    // the second pass still finds exactly two documents.
    for (const bool into_custom : {false, true}) {
        SCOPED_TRACE(into_custom ? "custom" : "alongside");
        std::vector<std::string> arguments{"-r", "-f", "png", "--summary", to_utf8(summary)};
        // JSON is used only in the custom pass, so between them the two passes check both the
        // plain log and the JSON lines for the prefix.
        if (into_custom)
            arguments.insert(arguments.end(), {"--json", "-o", to_utf8(custom)});
        arguments.push_back(to_utf8(folder));
        const Outcome outcome = run(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
        // Where the output folders are expected. In the custom folder they lie directly below it,
        // without the "sub" level of the source.
        const fs::path base = into_custom ? custom : folder / "sub";
        std::vector<std::string> opened;
        if (into_custom) {
            for (const std::string& line : lines_of(outcome.out)) {
                const nlohmann::json object = nlohmann::json::parse(line);
                if (object.at("type") == "enable_open_folder")
                    opened.push_back(object.at("data"));
                // The data of progress lines is a number, and get<std::string>() would throw on
                // it, so only strings are searched. The C++ literal stands for the four characters
                // \\?\.
                if (object.at("data").is_string()) {
                    EXPECT_EQ(object.at("data").get<std::string>().find("\\\\?\\"),
                              std::string::npos)
                        << line;
                }
            }
            EXPECT_EQ(opened, (std::vector<std::string>{to_utf8(base / "cmyk-jpegmedia"),
                                                        to_utf8(base / "poi_WithGIFmedia")}));
        } else {
            EXPECT_NE(outcome.out.find("--- 2個の対象を処理します ---"), std::string::npos)
                << outcome.out;
            EXPECT_EQ(outcome.out.find("\\\\?\\"), std::string::npos) << outcome.out;
        }
        std::vector<std::string> outcomes;
        for (const std::string& line : lines_of(read_bytes(summary))) {
            const nlohmann::json object = nlohmann::json::parse(line);
            outcomes.push_back(object.at("path").get<std::string>() + " " +
                               object.at("output_folder").get<std::string>() + " " +
                               std::to_string(object.at("files").get<int>()));
        }
        // Sorted so that the comparison does not depend on the order of the summary lines. Both
        // passes write to the same summary path, and two expected entries mean that the second
        // replaces the first's lines.
        std::sort(outcomes.begin(), outcomes.end());
        EXPECT_EQ(outcomes,
                  (std::vector<std::string>{to_utf8(folder / "sub" / "cmyk-jpeg.pdf") + " " +
                                                to_utf8(base / "cmyk-jpegmedia") + " 1",
                                            to_utf8(folder / "sub" / "poi_WithGIF.docx") + " " +
                                                to_utf8(base / "poi_WithGIFmedia") + " 1"}));
        EXPECT_EQ(list_names(base / "poi_WithGIFmedia"), std::vector<std::string>{"image1.png"});
        EXPECT_EQ(list_names(base / "cmyk-jpegmedia"), std::vector<std::string>{"img_1_1.png"});
    }
}

} // namespace
} // namespace pixelsieve::test
