/*
 * Clamps layout pixels in 64 bits before narrowing them to int.
 */
#include "vokrin_u/layout_geometry.h"

#include <algorithm>

#include "vokrin_u/vocabulary.h"

namespace vokrin_u {

int SaturatedPixel(std::int64_t value, int low, int high) {
    return static_cast<int>(std::clamp<std::int64_t>(value, low, high));
}

int CellPixel(std::int32_t cell, std::int32_t offset) {
    // Widening the cell first makes the whole sum 64-bit.
    return SaturatedPixel(std::int64_t{cell} * SPACE + offset);
}

}  // namespace vokrin_u
