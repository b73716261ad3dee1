/*
 * Converts UTC seconds to local calendar fields with localtime_r, once FollowTimeZone has applied
 * the current TZ.
 */
#include "platform/os/local_time.h"

#include <time.h>

#include <limits>
#include <optional>

#include "platform/os/local_time_p.h"

namespace platform {

std::optional<LocalDateTime> LocalDateTimeAt(std::int64_t secondsSince1970) {
    if (secondsSince1970 < std::numeric_limits<time_t>::min() ||
        secondsSince1970 > std::numeric_limits<time_t>::max()) {
        return std::nullopt;
    }
    // localtime_r is not required to call tzset itself, so this must precede it.
    FollowTimeZone([] { ::tzset(); });
    const time_t at = static_cast<time_t>(secondsSince1970);
    struct tm fields {};
    if (::localtime_r(&at, &fields) == nullptr) {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return LocalDateTime{fields.tm_year + 1900,
                         fields.tm_mon + 1,
                         fields.tm_mday,
                         fields.tm_hour,
                         fields.tm_min,
                         fields.tm_sec,
                         static_cast<int>(fields.tm_gmtoff)};
}

}  // namespace platform
