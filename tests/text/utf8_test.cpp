/*
 * Checks UTF-8 decoding and encoding against each other and against fixed bytes, then the two ways
 * of writing a code point as a JSON escape. The tables sit on the limits: the lowest and highest
 * code of a sequence length, the edges of the surrogates and U+10FFFF. The appending functions get
 * a fresh string each time, so a comparison sees only their own output.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/json_escape.h"

namespace vokrin_text {
namespace {

// C4 8C decodes as 4 * 64 + 12 = 0x10C. Overlong rows carry a value that fits a shorter sequence:
// E0 9F BF would be 0x7FF, which two bytes can hold. Such a sequence has to be refused, not
// decoded.
TEST(Utf8, DecodesWellFormedSequencesAndNothingElse) {
    const struct {
        const char* name;
        std::string bytes;
        std::uint32_t code;  // when length > 0
        std::size_t length;  // 0: not well-formed at its start
    } cases[] = {
        {"ASCII", "A!", 'A', 1},
        {"NUL", std::string(1, '\0'), 0, 1},
        {"two bytes, lowest", "\xC2\x80", 0x80, 2},
        {"Czech letter", "\xC4\x8C", 0x10C, 2},
        {"three bytes, lowest", "\xE0\xA0\x80", 0x800, 3},
        {"just below the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
        {"just above the surrogates", "\xEE\x80\x80", 0xE000, 3},
        {"U+FFFF", "\xEF\xBF\xBF", 0xFFFF, 3},
        {"four bytes, lowest", "\xF0\x90\x80\x80", 0x10000, 4},
        {"highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"overlong NUL", "\xC0\x80", 0, 0},
        {"overlong two bytes", "\xC1\xBF", 0, 0},
        {"overlong three bytes", "\xE0\x9F\xBF", 0, 0},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
        {"high surrogate", "\xED\xA0\x80", 0, 0},
        {"low surrogate", "\xED\xBF\xBF", 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"lead byte F5", "\xF5\x80\x80\x80", 0, 0},
        {"lead byte FF", "\xFF", 0, 0},
        {"stray continuation byte", "\x80", 0, 0},
        {"cut after the lead byte", "\xC4", 0, 0},
        {"cut three-byte sequence", "\xE2\x82", 0, 0},
        {"cut four-byte sequence", "\xF0\x9F\x98", 0, 0},
        {"interrupted by ASCII", "\xE2\x28\xA1", 0, 0},
        {"last byte not a continuation", "\xF0\x9F\x98\x28", 0, 0},
        {"cut short by the next lead byte", "\xE2\x82\xC4\x8C", 0, 0},
        {"empty", "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CodePoint decoded = DecodeUtf8(c.bytes);
        EXPECT_EQ(decoded.length, c.length);
        // Length, not code, tells success from failure: NUL is well-formed with code 0 and length
        // 1.
        if (c.length > 0) {
            EXPECT_EQ(decoded.code, c.code);
            std::string encoded;
            AppendUtf8(encoded, c.code);
            // Input may go on after the first code point, as in "A!", so only the decoded part is
            // compared.
            EXPECT_EQ(encoded, c.bytes.substr(0, c.length));  // the way back is the same bytes
        }
    }
}

TEST(Utf8, WhatUtf8CannotCarryIsWrittenAsTheReplacementCharacter) {
    // Both ends of the high and the low surrogates, the first value above U+10FFFF and the largest
    // 32-bit one.
    for (const std::uint32_t code : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(code);
        std::string encoded;
        AppendUtf8(encoded, code);
        EXPECT_EQ(encoded, kReplacementCharacter);
    }
}

TEST(JsonEscape, ShortFormsWhereJsonHasThemUnicodeEscapesElsewhere) {
    const struct {
        std::uint32_t code;
        const char* json;
        const char* unicode;
    } cases[] = {
        {'"', R"(\")", R"(\u0022)"},
        {'\\', R"(\\)", R"(\u005c)"},
        {'\b', R"(\b)", R"(\u0008)"},
        {'\f', R"(\f)", R"(\u000c)"},
        {'\n', R"(\n)", R"(\u000a)"},
        {'\r', R"(\r)", R"(\u000d)"},
        {'\t', R"(\t)", R"(\u0009)"},
        {0x00, R"(\u0000)", R"(\u0000)"},
        {0x1B, R"(\u001b)", R"(\u001b)"},
        {0x7F, R"(\u007f)", R"(\u007f)"},
        {0x85, R"(\u0085)", R"(\u0085)"},
        {0x202E, R"(\u202e)", R"(\u202e)"},
        {0xFEFF, R"(\ufeff)", R"(\ufeff)"},
        {0x1F600, R"(\ud83d\ude00)", R"(\ud83d\ude00)"},  // a surrogate pair above U+FFFF
        {0x10FFFF, R"(\udbff\udfff)", R"(\udbff\udfff)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string json;
        AppendJsonEscape(json, c.code);
        EXPECT_EQ(json, c.json);
        std::string unicode;
        AppendUnicodeEscape(unicode, c.code);
        EXPECT_EQ(unicode, c.unicode);
    }
}

}  // namespace
}  // namespace vokrin_text
