/*
 * Runs Contains over a table: an empty array finds nothing, first, middle and last elements are
 * found, and 2 is not found in {1, 3, 4}.
 */
#include "vokrin_u/vocabulary.h"

#include <gtest/gtest.h>

namespace vokrin_u {
namespace {

TEST(Contains, FindsAValueAnywhereInTheArray) {
    const struct {
        std::vector<std::int32_t> arr;
        std::int32_t val;
        bool expected;
    } cases[] = {
        {{}, 0, false},       {{1, 3, 4}, 3, true}, {{1, 3, 4}, 2, false},
        {{1, 3, 4}, 1, true}, {{1, 3, 4}, 4, true}, {{-1}, -1, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Contains(c.arr, c.val), c.expected) << c.val;
    }
}

}  // namespace
}  // namespace vokrin_u
