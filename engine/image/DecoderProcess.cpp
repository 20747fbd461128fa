/*
 * Runs one helper process per request and turns whatever happens to it into a DecoderOutcome.
 * Helper::run() starts the process, writes the header and then the payload, closes the write side
 * and reads tagged records until a picture or a failure arrives. Writes and reads count against
 * one deadline, set when the Helper is built. Stage records on the way update the library name and
 * the fallback flag, which later describe a crash or a time-out in that stage.
 */
#include "engine/image/DecoderProcess.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <QProcess>
#include <QString>

#include "platform/ChildHandles.h"
#include "platform/ProcessEnd.h"
#include "platform/ResourcePath.h"
#include "platform/Utf8Path.h"

namespace pixelsieve::engine {

namespace {

using Clock = std::chrono::steady_clock;

// Pieces of the request written at a time: the pipe takes them as the helper reads, so that
// QProcess never holds a second copy of a large file.
constexpr std::size_t write_piece = std::size_t(1) << 20;

// A deadline that has passed gives 0, not a negative number: QProcess takes a negative wait as no
// time limit at all.
int ms_left(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// The result of one transfer: all bytes moved, the other side stopped early, or the deadline
// passed. write_file also returns `ended` when the payload file itself runs short.
enum class Flow { done, ended, timed_out };

// Reads exactly `size` bytes of the helper's answer.
Flow read_exact(QProcess& process, char* data, std::size_t size, Clock::time_point deadline)
{
    while (size > 0) {
        const qint64 got = process.read(data, qint64(std::min<std::size_t>(size, 1 << 30)));
        if (got > 0) {
            data += got;
            size -= std::size_t(got);
            continue;
        }
        if (got < 0 || process.state() == QProcess::NotRunning)
            return Flow::ended; // whatever came before its end has been read
        const int left = ms_left(deadline);
        if (left == 0)
            return Flow::timed_out;
        // False when the helper ended (its last bytes are read above) or on time-out; waiting
        // for its end too keeps a helper that closed stdout from making this spin.
        if (!process.waitForReadyRead(left) && process.state() != QProcess::NotRunning)
            process.waitForFinished(std::min(ms_left(deadline), 20));
    }
    return Flow::done;
}

// Writes the request in pieces as the helper takes them.
Flow write_all(QProcess& process, const char* data, std::size_t size, Clock::time_point deadline)
{
    // Going on until bytesToWrite() is 0 means `done` says that the pipe has taken the bytes, not
    // merely that QProcess has buffered them.
    while (size > 0 || process.bytesToWrite() > 0) {
        // A piece is added only while less than 1 MiB is pending, so QProcess' buffer stays below
        // 2 MiB. Of a 3 MiB block, the first 1 MiB is queued at once and the second only when some
        // of the first has gone.
        if (size > 0 && process.bytesToWrite() < qint64(write_piece)) {
            const std::size_t piece = std::min(size, write_piece);
            if (process.write(data, qint64(piece)) != qint64(piece))
                return Flow::ended;
            data += piece;
            size -= piece;
            continue;
        }
        if (process.state() == QProcess::NotRunning)
            return Flow::ended;
        const int left = ms_left(deadline);
        if (left == 0)
            return Flow::timed_out;
        // A wait that fails early would make this loop spin; up to 20 ms spent waiting for the
        // helper's end prevents that and lets QProcess notice that it is gone.
        if (!process.waitForBytesWritten(left) && process.state() != QProcess::NotRunning &&
            ms_left(deadline) > 0)
            process.waitForFinished(std::min(ms_left(deadline), 20));
    }
    return Flow::done;
}

std::string exit_words(const QProcess& process)
{
    return platform::describe_process_end(process.exitStatus() == QProcess::CrashExit,
                                          process.exitCode());
}

// Callers that leave out `may_fall_back` report trouble around the helper, such as a missing
// program or an unreadable payload, for which no fallback is offered.
DecoderOutcome failure(std::string reason, bool may_fall_back = false)
{
    DecoderOutcome outcome;
    outcome.reason = std::move(reason);
    outcome.may_fall_back = may_fall_back;
    return outcome;
}

// One helper process from start to reaped end.
class Helper {
  public:
    // The time limit starts here, so starting the process counts against it. `request` and `files`
    // are kept by reference and must outlive the Helper. Until a stage record names a library,
    // messages use the one that belongs to the request's kind.
    Helper(const decoder::Request& request, std::chrono::milliseconds time_limit,
           const DecoderFiles& files)
        : request_(request), files_(files), time_limit_(time_limit),
          deadline_(Clock::now() + time_limit), library_(decoder::library_of(request.kind))
    {
    }
    // Some returns from run() leave the helper running, for example when the picture file can't be
    // written. It is killed and waited for without a limit here, so that no process outlives the
    // call.
    ~Helper()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(-1);
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    DecoderOutcome run()
    {
        const std::filesystem::path program = decoder_program();
        std::error_code error;
        // With the error_code overload a path that can't be examined counts as missing instead of
        // throwing.
        if (program.empty() || !std::filesystem::is_regular_file(program, error))
            return failure("the decoder helper is missing: " + platform::to_utf8(program));
        process_.setProgram(QString::fromStdString(platform::to_utf8(program)));
#ifdef PIXELSIEVE_SANITIZER_RUNTIME
        // The sanitizer's reports on the helper belong in the test log.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#else
        // Libraries warn there, a damaged file once per element: nobody reads it.
        process_.setStandardErrorFile(QProcess::nullDevice());
#endif
        {
            // Otherwise on Windows the helper would keep files other threads have open, which
            // then can't be deleted or replaced until it ends.
            const platform::ChildHandles only_pipes(process_);
            process_.start(QIODevice::ReadWrite);
        }
        if (!process_.waitForStarted(std::max(ms_left(deadline_), 1)))
            return failure("the decoder helper could not be started (" +
                           platform::to_utf8(program) +
                           "): " + process_.errorString().toStdString());

        std::ifstream payload_file;
        std::uint64_t payload_size = request_.payload.size();
        if (!files_.payload.empty()) {
            payload_file.open(files_.payload, std::ios::binary);
            // The header announces the payload's size, so it is needed before the first byte is
            // sent. If the file shrinks afterwards, write_file reports that it ends early; bytes
            // added to it later are not sent.
            payload_size = std::filesystem::file_size(files_.payload, error);
            if (!payload_file || error)
                return failure("cannot read the file for the decoder helper: " +
                               (error ? error.message() : std::string("it does not open")));
        }
        const std::string header = decoder::encode_request_header(request_, payload_size);
        Flow flow = write_all(process_, header.data(), header.size(), deadline_);
        if (flow == Flow::done && payload_file.is_open())
            flow = write_file(payload_file, payload_size);
        else if (flow == Flow::done)
            flow = write_all(process_, request_.payload.data(), request_.payload.size(), deadline_);
        // Only a time-out returns at once. `ended` goes on, because it may mean a short payload
        // file or a helper that stopped reading.
        if (flow == Flow::timed_out)
            return timed_out();
        // Set only when the payload file came up short. The helper has then been promised more
        // bytes than it will get, so it is killed rather than asked for an answer.
        if (!file_error_.empty()) {
            process_.kill();
            process_.waitForFinished(-1);
            return failure(file_error_);
        }
        // Ends the helper's input; its output stays open for the answer.
        process_.closeWriteChannel();
        // A helper that ended early may still have said why.
        return read_answer();
    }

  private:
    // The payload file in pieces, as the helper takes them.
    Flow write_file(std::ifstream& file, std::uint64_t size)
    {
        // A file smaller than one piece gets a buffer of its own size; an empty file gives an
        // empty buffer and skips the loop.
        std::vector<char> piece(std::min<std::uint64_t>(size, decoder::max_piece_size));
        while (size > 0) {
            const std::size_t count = std::size_t(std::min<std::uint64_t>(size, piece.size()));
            if (!file.read(piece.data(), std::streamsize(count))) {
                file_error_ = "cannot read the file for the decoder helper: it ends early";
                return Flow::ended;
            }
            if (const Flow flow = write_all(process_, piece.data(), count, deadline_);
                flow != Flow::done)
                return flow;
            size -= count;
        }
        return Flow::done;
    }

    // Each record begins with two bytes, a tag and flags. Any number of stage records may come
    // first; a picture or failure record ends the loop, and so does a tag that isn't known.
    DecoderOutcome read_answer()
    {
        for (;;) {
            char head[2];
            if (const Flow flow = read_exact(process_, head, 2, deadline_); flow != Flow::done)
                return flow == Flow::timed_out ? timed_out() : ended_without_answer();
            // In a stage record the flag is kept for a crash or time-out during that stage; in a
            // picture or failure record it goes into the outcome itself.
            const bool flagged = (std::uint8_t(head[1]) & decoder::may_fall_back_flag) != 0;
            switch (head[0]) {
            case decoder::stage_tag: {
                char length = 0;
                std::string name;
                Flow flow = read_exact(process_, &length, 1, deadline_);
                // The length is one byte, so a name has at most 255. Without the cast a signed
                // char would turn 200 into -56 and then into a huge size.
                name.resize(std::uint8_t(length));
                if (flow == Flow::done)
                    flow = read_exact(process_, name.data(), name.size(), deadline_);
                if (flow != Flow::done)
                    return flow == Flow::timed_out ? timed_out() : ended_without_answer();
                // Replaced only when the whole name has arrived, so a record cut short leaves the
                // previous library in the message.
                library_ = name;
                stage_may_fall_back_ = flagged;
                break;
            }
            case decoder::picture_tag:
                return read_picture(flagged);
            case decoder::failure_tag:
                return read_failure(flagged);
            default:
                return out_of_shape("an unknown record");
            }
        }
    }

    DecoderOutcome read_picture(bool flagged)
    {
        std::string sizes(8, '\0');
        if (const Flow flow = read_exact(process_, sizes.data(), sizes.size(), deadline_);
            flow != Flow::done)
            return flow == Flow::timed_out ? timed_out() : ended_without_answer();
        const std::uint64_t width = decoder::read_le(sizes, 0, 4);
        const std::uint64_t height = decoder::read_le(sizes, 4, 4);
        // The sizes are judged before a file is created or a PNG byte is read. Both sides are held
        // to the range of int first, so their 64-bit product can't overflow: with max_pixels at
        // 1000000, 2000 x 600 is refused as 1200000.
        if (width < 1 || height < 1 || width > std::uint64_t(std::numeric_limits<int>::max()) ||
            height > std::uint64_t(std::numeric_limits<int>::max()) ||
            width * height > request_.max_pixels)
            return out_of_shape("a picture of " + std::to_string(width) + " x " +
                                std::to_string(height) + " pixels");
        DecoderOutcome outcome;
        std::ofstream file;
        if (!files_.picture.empty()) {
            // Opened only after the sizes pass, so a refused picture leaves an existing file
            // untouched. A failure further on leaves the part already written.
            file.open(files_.picture, std::ios::binary | std::ios::trunc);
            if (!file)
                return failure("cannot write the drawn picture: " + errno_words());
        }
        const std::uint64_t largest = decoder::largest_png(width, height);
        std::uint64_t total = 0;
        std::vector<char> piece;
        for (;;) {
            std::string length(4, '\0');
            if (const Flow flow = read_exact(process_, length.data(), length.size(), deadline_);
                flow != Flow::done)
                return flow == Flow::timed_out ? timed_out() : ended_without_answer();
            const std::uint64_t size = decoder::read_le(length, 0, 4);
            // A piece of length zero marks the end of the PNG.
            if (size == 0)
                break;
            // `total` never exceeds `largest`, so the subtraction can't wrap. With 1000 allowed
            // and 900 read, a piece of 101 bytes is refused before the buffer grows for it.
            if (size > decoder::max_piece_size || size > largest - total)
                return out_of_shape("a PNG larger than its picture's rows");
            total += size;
            piece.resize(std::size_t(size));
            if (const Flow flow = read_exact(process_, piece.data(), piece.size(), deadline_);
                flow != Flow::done)
                return flow == Flow::timed_out ? timed_out() : ended_without_answer();
            if (file.is_open()) {
                if (!file.write(piece.data(), std::streamsize(piece.size())))
                    return failure("cannot write the drawn picture: " + errno_words());
            } else {
                outcome.png.append(piece.data(), piece.size());
            }
        }
        // Buffered bytes may fail to reach the disk only now, and that has to show before the
        // picture counts as written.
        if (file.is_open() && !file.flush())
            return failure("cannot write the drawn picture: " + errno_words());
        // A complete PNG isn't enough: if the helper then crashes or says more, this other outcome
        // is returned and the collected one is dropped.
        if (auto ended = ended_after_answer())
            return std::move(*ended);
        outcome.ok = true;
        outcome.width = int(width);
        outcome.height = int(height);
        outcome.may_fall_back = flagged;
        return outcome;
    }

    // Reads errno as it stands, so it belongs straight after the failed stream operation, before
    // another call can change it.
    static std::string errno_words()
    {
        return std::error_code(errno, std::generic_category()).message();
    }

    DecoderOutcome read_failure(bool flagged)
    {
        std::string length(4, '\0');
        Flow flow = read_exact(process_, length.data(), length.size(), deadline_);
        // An unread length counts as 0, which passes the limit check and leaves `flow` to be
        // handled below.
        const std::uint64_t size = flow == Flow::done ? decoder::read_le(length, 0, 4) : 0;
        // Checked before the string is allocated, so a damaged length can't ask for up to 4 GiB.
        if (size > decoder::max_reason_size)
            return out_of_shape("a reason of " + std::to_string(size) + " bytes");
        std::string reason(std::size_t(size), '\0');
        if (flow == Flow::done)
            flow = read_exact(process_, reason.data(), reason.size(), deadline_);
        if (flow != Flow::done)
            return flow == Flow::timed_out ? timed_out() : ended_without_answer();
        if (auto ended = ended_after_answer())
            return std::move(*ended);
        if (reason.empty())
            reason = library_ + " failed without a reason";
        return failure(std::move(reason), flagged);
    }

    // After a whole answer the helper ends at once, with exit code 0 and nothing more said;
    // anything else makes the answer doubtful.
    std::optional<DecoderOutcome> ended_after_answer()
    {
        // waitForFinished also returns false for a process that has already ended, so the state
        // decides whether this is a time-out.
        if (!process_.waitForFinished(std::max(ms_left(deadline_), 1)) &&
            process_.state() != QProcess::NotRunning)
            return timed_out();
        // The answer is complete but its sender ended badly, so the last stage's flag is used
        // here, not the one in the answer's own record.
        if (process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
            return failure(library_ + " " + exit_words(process_), stage_may_fall_back_);
        if (process_.bytesAvailable() > 0)
            return out_of_shape("bytes after its end");
        return std::nullopt;
    }

    // The answer stopped short, but the process may still be running. Its end is awaited within
    // the deadline, because the exit status tells a crash from a helper that left normally without
    // a whole answer.
    DecoderOutcome ended_without_answer()
    {
        if (process_.state() != QProcess::NotRunning &&
            !process_.waitForFinished(std::max(ms_left(deadline_), 1)) &&
            process_.state() != QProcess::NotRunning)
            return timed_out();
        if (process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0)
            return out_of_shape("no picture and no reason");
        return failure(library_ + " " + exit_words(process_), stage_may_fall_back_);
    }

    // The message gives the whole limit, not the time spent in the last step. The stage's flag is
    // passed on, so a library that hangs can still lead to a fallback.
    DecoderOutcome timed_out()
    {
        process_.kill();
        process_.waitForFinished(-1);
        return failure(library_ + " took longer than " + std::to_string(time_limit_.count()) +
                           " ms",
                       stage_may_fall_back_);
    }

    // For answers that break the protocol. The helper is stopped, since the rest of its output
    // can't be interpreted, and no fallback is offered.
    DecoderOutcome out_of_shape(const std::string& what)
    {
        process_.kill();
        process_.waitForFinished(-1);
        return failure("the decoder helper's answer for " + library_ + " is out of shape (" + what +
                       ")");
    }

    const decoder::Request& request_;
    const DecoderFiles& files_;
    std::string file_error_;
    const std::chrono::milliseconds time_limit_;
    const Clock::time_point deadline_;
    // The library blamed in messages: first the one for the request's kind, then the name in the
    // latest stage record.
    std::string library_;
    bool stage_may_fall_back_ = false;
    QProcess process_;
};

} // namespace

std::filesystem::path decoder_program()
{
    const QString chosen = qEnvironmentVariable("PIXELSIEVE_DECODER");
    // A variable that is set but empty counts as not set.
    if (!chosen.isEmpty())
        return platform::from_utf8(chosen.toStdString());
    const std::filesystem::path folder = platform::program_dir();
    // An unknown program folder gives an empty path, which run() reports as a missing helper.
    return folder.empty() ? folder : folder / platform::program_file_name("pixelsieve-decoder");
}

DecoderOutcome run_decoder(const decoder::Request& request, std::chrono::milliseconds time_limit,
                           const DecoderFiles& files)
{
    // Allocations and file calls in the Helper may throw. Its destructor runs before the handler
    // does, so the process has been killed by the time the failure is returned.
    try {
        Helper helper(request, time_limit, files);
        return helper.run();
    } catch (const std::exception& e) {
        return failure(std::string("the decoder helper could not be run: ") + e.what());
    }
}

} // namespace pixelsieve::engine
