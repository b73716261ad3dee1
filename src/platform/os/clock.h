#pragma once

// Clocks as the panel uses them: the local time of day for log lines and the status file, and
// a monotonic microsecond count for the plant bus's write ring.

#include <cstdint>

namespace platform {

// A local wall-clock time of day. Fields are in their natural ranges: hour 0-23, minute 0-59,
// second 0-60 (a leap second), millisecond 0-999.
struct LocalTimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// The current local time of day, in the time zone the process runs in.
LocalTimeOfDay LocalTimeNow();

// Microseconds on a clock that never goes backwards (not related to wall-clock time). Counts
// from an unspecified origin shared by every process on the machine since boot, so values from
// different processes can be compared.
std::int64_t MonotonicMicroseconds();

}  // namespace platform
