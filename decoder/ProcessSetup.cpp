#include "decoder/ProcessSetup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/helper/DecoderProtocol.h"

#ifdef _WIN32
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <psapi.h>
#else
#include <cerrno>
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#endif

namespace pixelsieve::decoder {

void limit_own_memory(std::uint64_t budget)
{
    if constexpr (!memory_is_limited())
        return;
#if defined(_WIN32)
    // The job holds this process only; its limit counts committed memory.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = SIZE_T(counters.PagefileUsage + budget);
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job, GetCurrentProcess()))
        CloseHandle(job);
        // Otherwise the handle stays open: the job lives as long as this process.
#elif defined(__linux__)
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    if (pages <= 0)
        return;
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(budget);
    const rlimit address_space{limit, limit};
    ::setrlimit(RLIMIT_AS, &address_space);
#else
    (void)budget;
#endif
}

void prepare_process()
{
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    // A crash ends the process at once with the exception's code: a debugger that Windows or
    // Wine would start writes its report into our stdout, which the engine reads as the answer.
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* info) -> LONG {
        TerminateProcess(GetCurrentProcess(), UINT(info->ExceptionRecord->ExceptionCode));
        return EXCEPTION_EXECUTE_HANDLER;
    });
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef __linux__
    // A helper whose engine died (killed, or cancelled hard) must not draw on for ever.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

bool read_input(char* data, std::size_t size)
{
    while (size > 0) {
#ifdef _WIN32
        const int got = _read(0, data, unsigned(std::min<std::size_t>(size, 1 << 30)));
#else
        const ssize_t got = ::read(0, data, size);
        if (got < 0 && errno == EINTR)
            continue;
#endif
        if (got <= 0)
            return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

bool write_output(const char* data, std::size_t size)
{
    while (size > 0) {
#ifdef _WIN32
        const int written = _write(1, data, unsigned(std::min<std::size_t>(size, 1 << 30)));
#else
        const ssize_t written = ::write(1, data, size);
        if (written < 0 && errno == EINTR)
            continue;
#endif
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

void end_process(int code)
{
    std::_Exit(code);
}

} // namespace pixelsieve::decoder
