// Pixel arithmetic on layout values: any 32-bit value gives a position or size the widget set
// can take, without overflow.

#include "vokrin_u/layout_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vokrin_u {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(LayoutGeometry, CellPositionsSaturateInsteadOfOverflowing) {
    const struct {
        std::int32_t cell;
        std::int32_t offset;
        int pixel;
    } cases[] = {
        {0, 0, 0},
        {3, 5, 173},  // 3 x 56 + 5
        {20, -30, 1090},
        {0, -7, -7},                  // a negative offset moves left of the grid
        {20, kMax, kMaxLayoutPixel},  // 1120 + 2^31 - 1 would overflow an int
        {20, kMin, -kMaxLayoutPixel},
        {0, kMin, -kMaxLayoutPixel},
        {kMax, kMax, kMaxLayoutPixel},  // a cell number never reaches here, but may not wrap
        {kMin, kMin, -kMaxLayoutPixel},
        {1, kMaxLayoutPixel - 56, kMaxLayoutPixel},
        {1, kMaxLayoutPixel - 55, kMaxLayoutPixel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CellPixel(c.cell, c.offset), c.pixel) << c.cell << " " << c.offset;
    }
}

TEST(LayoutGeometry, ValuesAreKeptWithinTheRangeAsked) {
    const struct {
        std::int64_t value;
        int low;
        int high;
        int kept;
    } cases[] = {
        {640, 1, kMaxClientSize, 640},
        {kMax, 1, kMaxClientSize, kMaxClientSize},
        {std::int64_t{kMax} * 4, 1, kMaxClientSize, kMaxClientSize},
        {kMin, 1, kMaxClientSize, 1},
        {0, 1, kMaxClientSize, 1},
        {kMaxClientSize, 1, kMaxClientSize, kMaxClientSize},
        {-40000, -kMaxLayoutPixel, kMaxLayoutPixel, -kMaxLayoutPixel},
        {std::numeric_limits<std::int64_t>::min(), -kMaxLayoutPixel, kMaxLayoutPixel,
         -kMaxLayoutPixel},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SaturatedPixel(c.value, c.low, c.high), c.kept) << c.value;
    }
    EXPECT_EQ(SaturatedPixel(std::numeric_limits<std::int64_t>::max()), kMaxLayoutPixel);
}

}  // namespace
}  // namespace vokrin_u
