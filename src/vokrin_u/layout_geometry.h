#pragma once

// Pixel arithmetic on values from the layout file. Offsets, sizes and pixel positions there are
// 32-bit integers of any value ("OffsetX=2147483647" included). Every position or size built
// from them goes through SaturatedPixel: computed in 64 bits, where no sum of a few 32-bit
// values overflows, then kept within what the widget set can show, so that no layout value can
// overflow an int, wrap a control around to the other side of the window, or make the widget
// set's own arithmetic overflow.

#include <cstdint>

namespace vokrin_u {

// Positions are kept within ±32767 pixels: the X Window System's coordinates are 16-bit
// signed, and a control that far away is outside any window anyway.
inline constexpr int kMaxLayoutPixel = 32767;

// Window sizes from the layout file are kept within 1 to 16384 pixels. The X Window System
// allows 32767, but the widget set keeps a backing image of the whole window at 4 bytes a pixel:
// 16384 covers four 4K screens side by side (15360) at most 1 GiB for the largest square.
inline constexpr int kMaxClientSize = 16384;

// `value` kept within [low, high]; by default the position range above.
int SaturatedPixel(std::int64_t value, int low = -kMaxLayoutPixel, int high = kMaxLayoutPixel);

// The left or top edge of a grid cell's control: cell × SPACE + offset, saturated.
int CellPixel(std::int32_t cell, std::int32_t offset);

}  // namespace vokrin_u
