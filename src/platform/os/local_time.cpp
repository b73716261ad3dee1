/*
 * Keeps the last applied TZ value in process-wide statics and reloads only on a difference.
 */
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/os/local_time_p.h"

namespace platform {

void FollowTimeZone(void (*reload)()) {
    static std::mutex mutex;
    // Without it, a first call with TZ unset would match the empty `seen` and skip the reload.
    static bool set = false;
    static std::optional<std::string> seen;
    const char* tz = std::getenv("TZ");
    const std::lock_guard<std::mutex> lock(mutex);
    if (!set || (tz == nullptr ? seen.has_value() : !seen || *seen != tz)) {
        reload();
        set = true;
        seen = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    }
}

}  // namespace platform
