#pragma once

// Calendar dates and times of day in the station's time zone: the zone of the process (TZ when
// set, else the system's), as the event journal's readers show them. One implementation per
// operating system (local_time_linux.cpp, local_time_windows.cpp).

#include <cstdint>
#include <optional>

namespace platform {

// A local date and time of day; fields in their natural ranges: month 1-12, day 1-31, hour 0-23,
// minute 0-59, second 0-60 (a leap second). utcOffset tells apart the two readings of a clock
// time that occurs twice (the hour repeated when summer time ends).
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utcOffset = 0;  // seconds east of UTC at that moment: 7200 for UTC+02:00
};

// The local date and time at `secondsSince1970` (UTC seconds since 1970-01-01 00:00:00), or
// nullopt when the system cannot convert it (out of its range: before 1970 or after 3000 on
// Windows). A change of TZ in the process's environment counts from the next call on (a change
// of the system's zone, with TZ unset, from the program's next start).
std::optional<LocalDateTime> LocalDateTimeAt(std::int64_t secondsSince1970);

}  // namespace platform
