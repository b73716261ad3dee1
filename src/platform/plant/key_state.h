#pragma once

// The key-state query of the panel's key threads: the physical keyboard (platform/os/key_state.h)
// and, while the built-in plant bus is the attached plant link, the bus's simulated keyboard,
// which tests and the demo drive with `vokrin-plant key down CODE...`.
//
// KeyState(code) answers a 16-bit state whose bit 15 is set (the value is negative) while the
// key with that Windows virtual-key code is held on either keyboard, and 0 otherwise. Codes
// outside 0..255 answer 0. Safe from any thread; costs one physical query and, with the bus, one
// atomic load.

#include <cstdint>

namespace platform {

std::int16_t KeyState(int code);

// Whether KeyState(code) says held.
inline bool KeyHeld(int code) {
    return KeyState(code) < 0;
}

}  // namespace platform
