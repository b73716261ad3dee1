#pragma once

// Private to the local_time implementations.

namespace platform {

// Runs `reload` (the C runtime's tzset) when the value of TZ has changed since it last ran, and
// on the first call; serialised, so that no conversion runs with a half-read zone. The C
// runtimes read TZ only in tzset, and calling it every time costs a file-system look-up per
// call when TZ is unset.
void FollowTimeZone(void (*reload)());

}  // namespace platform
