#include "platform/plant/key_state.h"

#include "platform/os/key_state.h"
#include "platform/plant/plant_library.h"

namespace platform {

std::int16_t KeyState(int code) {
    if (code < 0 || code > 255) {
        return 0;
    }
    if (SimulatedKeyHeld(code)) {
        return kKeyHeldBit;
    }
    return PhysicalKeyState(code) < 0 ? kKeyHeldBit : std::int16_t{0};
}

}  // namespace platform
