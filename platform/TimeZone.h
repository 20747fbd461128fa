#pragma once
// The time zone, read once per process.

namespace pixelsieve::platform {

// Linux: where TZ is not set, sets it to ":/etc/localtime", the zone glibc uses then anyway.
// Without it every mktime() looks at /etc/localtime again under a process-wide lock, and
// libzip calls mktime() for each record of an archive. Call it before any thread starts.
// Elsewhere: does nothing.
void read_time_zone_once();

} // namespace pixelsieve::platform
