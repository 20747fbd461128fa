#pragma once
// What identifies a running process beyond its id, which the system hands out again: the
// host, on Linux the boot, and the process's start time.

#include <optional>
#include <string>

namespace pixelsieve::platform {

struct ProcessIdentity {
    std::string host; // the machine's name
    std::string boot; // Linux: the kernel's boot id; empty on Windows
    unsigned long long pid = 0;
    std::string start; // Linux: start time in clock ticks since boot; Windows: creation FILETIME

    friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

// This process's identity, read once. Never throws.
const ProcessIdentity& this_process();

// True only when `process` has surely ended: it is of this host, and the host was booted
// again, or no process of its id runs, or the one that does started at another time. False
// when in doubt (another host, access refused). Never throws.
bool process_has_ended(const ProcessIdentity& process);

} // namespace pixelsieve::platform
