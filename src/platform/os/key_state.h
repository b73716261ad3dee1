#pragma once

// The physical keyboard, asked by Windows virtual-key code, as the key threads poll it.
//
// PhysicalKeyState(code) answers a 16-bit state whose bit 15 is set (the value is negative)
// while the key is held, and 0 while it is not. Only bit 15 carries meaning; callers test
// `state < 0`. Codes outside 0..255 answer 0.
//
// Windows: GetAsyncKeyState.
// Linux: the X server's keymap on a connection of this module's own (never the widget set's),
// opened at the first call from DISPLAY, kept up to date from the server's raw key events (X
// Input 2.1, every keyboard, whatever window has the focus); a server without them is asked
// for its keymap at every call. A virtual-key code stands for the physical keys whose
// keysyms (any column, so whatever Shift or Num Lock say) are the code's own: letters A..Z (either
// case), top-row digits 0..9, keypad 0..9 (KP_0..KP_9, told apart from the top-row digits and
// from the arrows, which are other keys), keypad multiply, add and separator (106..108), the four
// arrows (37..40), backslash (220), left and right Control (162, 163; 17 is either). Other codes
// answer 0. The keyboard mapping is read again when the server says it changed, and applies
// to keys held since before the change. Without an X display at the first call, or once the
// connection has failed, every key answers 0 for the rest of the process (the display is not tried
// again); a server that dies raises no SIGPIPE in the process.
//
// Safe to call from any number of threads at once. Following the events, a call reads memory
// and takes a lock that is never held across a round trip (nothing is sent to the server), and
// answers the state as of the last event received, a fraction of a millisecond behind the
// keyboard; a key counts as held from a press on any keyboard to a release on any keyboard.
// Otherwise one call is one round trip to the server and never blocks longer than the server
// takes to answer.

#include <cstdint>

namespace platform {

inline constexpr std::int16_t kKeyHeldBit = static_cast<std::int16_t>(0x8000);

std::int16_t PhysicalKeyState(int code);

}  // namespace platform
