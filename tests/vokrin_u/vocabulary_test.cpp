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

TEST(ShortComp, NamesTheFourComponentsAndNothingElse) {
    const std::array<std::string, 9> expected = {"", "AGG", "CEM", "WTR", "ADM", "", "", "", ""};
    EXPECT_EQ(ShortComp, expected);
}

TEST(PlantSignalName, PadsTheDigitsToTheWidth) {
    const struct {
        const char* prefix;
        std::int64_t number;
        std::size_t width;
        const char* expected;
    } cases[] = {
        {"DI_", 7, 3, "DI_007"},
        {"DI_", 1234, 3, "DI_1234"},
        {"DO_", 0, 3, "DO_000"},
        {"AI_", 5, 2, "AI_05"},
        {"AI_", 16, 2, "AI_16"},
        {"DI_", -5, 3, "DI_-005"},
        {"DI_", INT64_MIN, 3, "DI_-9223372036854775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlantSignalName(c.prefix, c.number, c.width), c.expected) << c.number;
    }
}

}  // namespace
}  // namespace vokrin_u
