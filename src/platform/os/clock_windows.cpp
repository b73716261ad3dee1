/*
 * Takes the local time from the system ready split into fields, and derives microseconds from the
 * performance counter and its tick rate.
 */
#include "platform/os/clock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

LocalTimeOfDay LocalTimeNow() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return LocalTimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

std::int64_t MonotonicMicroseconds() {
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    ::QueryPerformanceCounter(&counter);
    ::QueryPerformanceFrequency(&frequency);
    // Splitting off whole seconds keeps the multiplication from overflowing on a large counter: at
    // 10,000,000 ticks per second, 25,000,000 ticks give 2 s and a rest of 5,000,000, together
    // 2,500,000.
    const std::int64_t seconds = counter.QuadPart / frequency.QuadPart;
    const std::int64_t rest = counter.QuadPart % frequency.QuadPart;
    return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}

}  // namespace platform
