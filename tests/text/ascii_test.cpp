/*
 * Checks the ASCII text helpers against tables of input and expected output. The rows concentrate
 * on bytes just outside what each helper may touch, so that UTF-8 sequences and other high bytes
 * pass through unchanged.
 */
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vokrin_text {
namespace {

// The neighbours are the bytes directly beside the letter ranges: @ and [ around A-Z, ` and {
// around a-z. The NUL row gives its length, as a plain literal would end at the NUL.
TEST(Ascii, LowersOnlyTheLettersAToZ) {
    const struct {
        const char* name;
        std::string text;
        std::string lower;
    } cases[] = {
        {"empty", "", ""},
        {"mixed case", "O_AGG4intoBin2", "o_agg4intobin2"},
        {"the ends of the range", "AZaz", "azaz"},
        {"the neighbours of the range", "@[`{", "@[`{"},
        {"digits and signs", "0-9_.=", "0-9_.="},
        {"a letter in UTF-8 keeps its case", "Z\xC3\x81PIS", "z\xC3\x81pis"},
        {"bytes above 0x7F", "\xC1\xDA\xFF", "\xC1\xDA\xFF"},
        {"NUL inside", std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LowerAscii(c.text), c.lower);
        // Stops before the loop when the lengths differ, since it indexes both strings with the
        // same i.
        ASSERT_EQ(c.text.size(), c.lower.size());
        for (std::size_t i = 0; i < c.text.size(); ++i) {
            EXPECT_EQ(LowerAscii(c.text[i]), c.lower[i]);  // the byte rule is the same rule
        }
    }
}

// Only space and tab count as blanks, so the CR of a CR LF line end survives trimming and has to
// be removed elsewhere if unwanted.
TEST(Ascii, TrimsSpacesAndTabsAtBothEndsOnly) {
    const struct {
        const char* name;
        std::string_view text;
        std::string_view trimmed;
    } cases[] = {
        {"empty", "", ""},
        {"only blanks", " \t \t", ""},
        {"nothing to trim", "a b", "a b"},
        {"both ends", " \tkey = value\t ", "key = value"},
        {"blanks inside stay", "a \t b", "a \t b"},
        {"CR and LF are not blanks", "\r value\n", "\r value\n"},
        {"no-break space is not a blank", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {"vertical tab and form feed are not blanks", "\v\fx", "\v\fx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrimBlanks(c.text), c.trimmed);
    }
}

}  // namespace
}  // namespace vokrin_text
