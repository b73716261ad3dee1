/*
 * Reads the system's realtime and monotonic clocks and cuts the nanoseconds down without rounding,
 * so 1,999,999 ns count as 1 ms or 1,999 microseconds.
 */
#include "platform/os/clock.h"

#include <sys/time.h>
#include <time.h>

namespace platform {

LocalTimeOfDay LocalTimeNow() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm parts {};
    ::localtime_r(&ts.tv_sec, &parts);
    return LocalTimeOfDay{parts.tm_hour, parts.tm_min, parts.tm_sec,
                          static_cast<int>(ts.tv_nsec / 1000000)};
}

std::int64_t MonotonicMicroseconds() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast comes first so that the multiplication is done in 64 bits.
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace platform
