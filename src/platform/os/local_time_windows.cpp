#include "platform/os/local_time.h"

#include <time.h>

#include <optional>

#include "platform/os/local_time_p.h"

namespace platform {

std::optional<LocalDateTime> LocalDateTimeAt(std::int64_t secondsSince1970) {
    if (secondsSince1970 < 0) {
        return std::nullopt;
    }
    FollowTimeZone([] { ::_tzset(); });
    const __time64_t at = static_cast<__time64_t>(secondsSince1970);
    struct tm fields {};
    if (::_localtime64_s(&fields, &at) != 0) {
        return std::nullopt;
    }
    // The local fields read as if they were UTC, less the moment itself: the offset in force.
    struct tm asUtc = fields;
    const __time64_t local = ::_mkgmtime64(&asUtc);
    if (local == -1) {
        return std::nullopt;
    }
    return LocalDateTime{fields.tm_year + 1900,
                         fields.tm_mon + 1,
                         fields.tm_mday,
                         fields.tm_hour,
                         fields.tm_min,
                         fields.tm_sec,
                         static_cast<int>(local - at)};
}

}  // namespace platform
