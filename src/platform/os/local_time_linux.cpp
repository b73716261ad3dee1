#include "platform/os/local_time.h"

#include <time.h>

#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace platform {
namespace {

// localtime_r reads TZ only once; tzset reads it again, but with TZ unset it also looks at
// /etc/localtime on every call (a system call each time). So tzset runs only when the value of
// TZ has changed since it last ran.
void FollowTimeZone() {
    static std::mutex mutex;
    static bool set = false;
    static std::optional<std::string> seen;
    const char* tz = std::getenv("TZ");
    const std::lock_guard<std::mutex> lock(mutex);
    if (!set || (tz == nullptr ? seen.has_value() : !seen || *seen != tz)) {
        ::tzset();
        set = true;
        seen = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    }
}

}  // namespace

std::optional<LocalDateTime> LocalDateTimeAt(std::int64_t secondsSince1970) {
    if (secondsSince1970 < std::numeric_limits<time_t>::min() ||
        secondsSince1970 > std::numeric_limits<time_t>::max()) {
        return std::nullopt;
    }
    FollowTimeZone();
    const time_t at = static_cast<time_t>(secondsSince1970);
    struct tm fields {};
    if (::localtime_r(&at, &fields) == nullptr) {
        return std::nullopt;
    }
    return LocalDateTime{fields.tm_year + 1900,
                         fields.tm_mon + 1,
                         fields.tm_mday,
                         fields.tm_hour,
                         fields.tm_min,
                         fields.tm_sec,
                         static_cast<int>(fields.tm_gmtoff)};
}

}  // namespace platform
