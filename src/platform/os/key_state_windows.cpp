#include "platform/os/key_state.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

std::int16_t PhysicalKeyState(int code) {
    if (code < 0 || code > 255) {
        return 0;
    }
    // Bit 0 (pressed since the last call) belongs to whichever thread asked last; only the
    // held bit is passed on.
    const auto state = static_cast<unsigned short>(::GetAsyncKeyState(code));
    return (state & 0x8000u) != 0 ? kKeyHeldBit : std::int16_t{0};
}

}  // namespace platform
