// The machine's local time zone: the zone named by TZ when it is set (as the C library does),
// else the system's zone. Conversions between instants and local wall-clock time, with the zone
// database's rules for every date, so offsets are right across daylight-saving changes.
//
// Thread-safety: safe from any thread; TZ is read on every call, so a test may change it.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace sorvik::util {

// The local zone's offset from UTC at `instant` (east positive). 0 when no zone can be found.
std::chrono::seconds local_offset_at(std::chrono::sys_seconds instant);

// The instant of a local wall-clock time. A time that occurs twice (clocks go back) gives the
// earlier instant; one that does not occur (clocks go forward) gives nothing.
std::optional<std::chrono::sys_seconds> local_to_instant(std::chrono::local_seconds local);

// The calendar fields of `wall` exactly as they stand, no zone applied. fmt formats a chrono time
// point in the local zone, so wall-clock times that already carry their offset are formatted
// through these fields instead; otherwise the offset would be applied twice outside UTC.
std::tm wall_fields(std::chrono::sys_seconds wall);

// The local calendar fields of `instant` from the C library, with tm_gmtoff set: TZ is read again
// on every call and may also be a POSIX zone text ("UTC-05:30"), which the zone database above
// does not know. For texts shown or stored with the machine's time: names of files and reports.
std::tm local_fields(std::chrono::sys_seconds instant);

// local_fields of `instant` formatted with strftime's `format` ("%z" gives "+hhmm").
std::string local_time_text(std::chrono::sys_seconds instant, const char* format);

}  // namespace sorvik::util
