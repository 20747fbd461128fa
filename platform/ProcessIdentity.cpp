/*
 * Identifies the running process and judges whether a process recorded earlier has ended. A pid
 * alone isn't enough because systems reuse it, so host and start time go with it, and on Linux
 * also the boot id. this_process reads these once, and process_has_ended compares a recorded
 * identity with them and with what the system says about that pid now. The start text is only ever
 * compared for equality, so its unit doesn't matter.
 */
#include "platform/ProcessIdentity.h"

#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include "platform/Utf8Path.h"
#else
#include <unistd.h>

#include <cerrno>
#include <climits>
#endif

namespace pixelsieve::platform {

namespace {

#ifdef _WIN32

// Tests for null because that is how OpenProcess reports failure, unlike the file functions with
// INVALID_HANDLE_VALUE.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser()
    {
        if (handle)
            CloseHandle(handle);
    }
};

// The creation time as one decimal number, empty when the system won't tell. The other three times
// are read only because the call demands them.
std::string creation_time(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return {};
    return std::to_string((static_cast<unsigned long long>(created.dwHighDateTime) << 32) |
                          created.dwLowDateTime);
}

ProcessIdentity read_this_process()
{
    ProcessIdentity identity;
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &length))
        identity.host = to_utf8(std::filesystem::path(std::wstring(name, length)));
    identity.pid = GetCurrentProcessId();
    identity.start = creation_time(GetCurrentProcess());
    return identity;
}

#else

std::string first_line(const char* file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Field 22 of /proc/<pid>/stat, the start time; nothing when the process isn't there.
// Whether it was there: `gone` is set only when /proc says so.
std::string start_time(const std::string& pid, bool& gone)
{
    gone = false;
    std::ifstream in("/proc/" + pid + "/stat");
    if (!in) {
        // Other failures, such as refused access, leave `gone` false, so they don't pass for an
        // ended process.
        gone = errno == ENOENT;
        return {};
    }
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces and parentheses; the fields follow the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Counting starts at 3 because the pid and the name are fields 1 and 2: in "7 (a b) S 1" the S
    // is field 3.
    for (int number = 3; number <= 22 && fields >> field; ++number)
        if (number == 22)
            return field;
    return {};
}

ProcessIdentity read_this_process()
{
    ProcessIdentity identity;
    // The zeroed array is one byte longer than the size passed on, so a name that was cut short
    // still ends in a null.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) == 0)
        identity.host = name;
    identity.boot = first_line("/proc/sys/kernel/random/boot_id");
    identity.pid = static_cast<unsigned long long>(getpid());
    bool gone = false;
    identity.start = start_time(std::to_string(identity.pid), gone);
    return identity;
}

#endif

} // namespace

const ProcessIdentity& this_process()
{
    // Initialised once, even with several threads calling. If reading throws, the empty identity
    // stays for the life of the process, and its empty host makes process_has_ended answer false.
    static const ProcessIdentity identity = [] {
        try {
            return read_this_process();
        } catch (...) {
            return ProcessIdentity{};
        }
    }();
    return identity;
}

bool process_has_ended(const ProcessIdentity& process)
{
    try {
        const ProcessIdentity& self = this_process();
        // A pid from another host says nothing about this one, and without a recorded start time a
        // reused pid couldn't be recognised.
        if (self.host.empty() || process.host != self.host || process.start.empty())
            return false;
#ifdef _WIN32
        // Windows pids have 32 bits. The cast below would cut 4294967298 to 2 and ask about an
        // unrelated process.
        if (process.pid > 0xffffffffull)
            return false;
        HandleCloser opened{
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process.pid))};
        if (!opened.handle)
            return GetLastError() == ERROR_INVALID_PARAMETER; // no such process
        DWORD code = 0;
        // An ended process can still be opened while someone holds a handle to it, so its exit
        // code is asked for as well.
        if (GetExitCodeProcess(opened.handle, &code) && code != STILL_ACTIVE)
            return true;
        const std::string start = creation_time(opened.handle);
        // A different start time means that the pid now belongs to a newer process and the
        // recorded one is gone.
        return !start.empty() && start != process.start;
#else
        if (self.boot.empty())
            return false;
        // No process survives a restart, so a different boot id settles it without looking at the
        // pid.
        if (process.boot != self.boot)
            return true;
        bool gone = false;
        const std::string start = start_time(std::to_string(process.pid), gone);
        if (gone)
            return true;
        // An empty start time means that the stat file couldn't be read or parsed, which doesn't
        // show that the process has ended.
        return !start.empty() && start != process.start;
#endif
    } catch (...) {
        return false;
    }
}

} // namespace pixelsieve::platform
