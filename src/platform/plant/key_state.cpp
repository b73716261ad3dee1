/*
 * Answers one key query from two keyboards, the simulated one first.
 */
#include "platform/plant/key_state.h"

#include "platform/os/key_state.h"
#include "platform/plant/plant_library.h"

namespace platform {

std::int16_t KeyState(int code) {
    if (code < 0 || code > 255) {
        return 0;
    }
    // A simulated hold skips the physical query.
    return SimulatedKeyHeld(code) ? kKeyHeldBit : PhysicalKeyState(code);
}

}  // namespace platform
