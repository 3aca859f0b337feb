// The process's local time zone, read once.
#pragma once

namespace qm::platform {

// With TZ unset, glibc checks /etc/localtime anew (a stat under a process-wide lock) every time
// it converts a time to local time, and libzip converts the time of every entry it reads or
// writes: a dozen checks for each small workbook, and the two threads of a run queue on that
// lock. Naming the same file in TZ keeps the zone and lets glibc reuse what it read. Call at
// the start of main, before any thread starts; a TZ already set is left alone.
void readTimeZoneOnce();

}  // namespace qm::platform
