/*
 * Checks the parser that turns one journal line into a record, from both sides: lines it must
 * read, with the values they yield, and lines it must refuse. The first two tests take their lines
 * from the panel's own record writer, so a change in its format or escaping shows up here; the
 * other two spell out the JSON by hand to reach other layouts and errors. Parse tells success by
 * its return value and fills a record the caller owns. Each test feeds its lines to one parser, so
 * nothing left from one line may affect the next.
 */
#include "vokrin_journal/journal_record.h"

#include <gtest/gtest.h>

#include <string>

#include "journal_fixture.h"

namespace vokrin_journal {
namespace {

using vokrin_journal_test::Failure;
using vokrin_journal_test::Record;
using vokrin_journal_test::Success;

TEST(JournalRecord, ReadsEveryRecordThePanelWrites) {
    const std::int64_t t = 1700000000;
    // Each type has to map to its own enumerator, and the types without a reason or a note must
    // leave both empty. The extra number in init_done is passed over, not an error.
    const struct {
        std::string line;
        RecordType type;
        const char* reason;
        const char* note;
    } cases[] = {
        {Record(t, "init"), RecordType::Init, "", ""},
        {vokrin_mem_u::EventRecord(t, "init_done").Number("enable_reason_dialog", 1).str(),
         RecordType::InitDone, "", ""},
        {Record(t, "unhide"), RecordType::Unhide, "", ""},
        {Record(t, "hide"), RecordType::Hide, "", ""},
        {Success(t, "cement", "silo 2"), RecordType::ReasonSuccess, "cement", "silo 2"},
        {Failure(t), RecordType::ReasonFailure, "other", ""},
        {Record(t, "finalization"), RecordType::Finalization, "", ""},
    };
    RecordParser parser;
    for (const auto& c : cases) {
        // A new record for each line keeps the reason and note of an earlier one out of the
        // comparisons.
        JournalRecord record;
        ASSERT_TRUE(parser.Parse(c.line, record)) << c.line;
        EXPECT_EQ(record.t, t) << c.line;
        EXPECT_EQ(record.type, c.type) << c.line;
        EXPECT_EQ(record.reason, c.reason) << c.line;
        EXPECT_EQ(record.note, c.note) << c.line;
    }
}

// The note comes back exactly as the operator typed it, whatever the panel had to escape.
TEST(JournalRecord, GivesTheNoteBackAsTyped) {
    // The note that begins with "} would close the record and start a second one, a hide at time
    // 0, if its quotes and line break were not escaped; it has to come back as plain text. The
    // note with the NUL needs its length of 12, as the literal would otherwise end after nul.
    const std::string notes[] = {
        "silo \"B\" stuck",
        R"(C:\plant\ and \\server\)",
        "two\r\nlines\tand a tab",
        std::string("nul\0byte \x01\x1f\x7f", 12),
        "C1 \xc2\x85 and \xc2\x9b[2J",
        "\x1b[31mred\x1b[0m",
        "\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd k\xc5\xaf\xc5\x88 \xc3\xbap\xc4\x9bl",
        "\"}\r\n{\"t\": 0, \"type\": \"hide",
        "emoji \xf0\x9f\x98\x80",
    };
    RecordParser parser;
    // One record serves all the notes, so Parse has to replace the previous note, not append to
    // it.
    JournalRecord record;
    for (const std::string& note : notes) {
        ASSERT_TRUE(parser.Parse(Success(1700000000, "other", note), record)) << note;
        EXPECT_EQ(record.note, note);
    }
}

TEST(JournalRecord, ToleratesLayoutThatChangesNothing) {
    const struct {
        const char* line;
        std::int64_t t;
        RecordType type;
        const char* note;
    } cases[] = {
        {R"({"t":5,"type":"hide"})", 5, RecordType::Hide, ""},
        {" \t{ \"t\" :\t5 , \"type\" : \"hide\" } \r", 5, RecordType::Hide, ""},
        {R"({"type": "hide", "t": 5})", 5, RecordType::Hide, ""},
        {R"({"t": 0, "type": "unhide"})", 0, RecordType::Unhide, ""},
        {R"({"t": 32503679999, "type": "unhide"})", 32503679999, RecordType::Unhide, ""},
        {R"({"note": "n", "reason": "water", "type": "select_reason_success", "t": 5})", 5,
         RecordType::ReasonSuccess, "n"},
        {R"({"t": 5, "type": "select_reason_failure", "reason": "other"})", 5,
         RecordType::ReasonFailure, ""},
        // Members it does not know, whatever their value.
        {R"({"t": 5, "type": "hide", "x": {"a": [1, -2.5e3, true, false, null, {}, []]}, "y": "\u00e9"})",
         5, RecordType::Hide, ""},
        {R"({"t": 5, "type": "init_done", "enable_reason_dialog": 0})", 5, RecordType::InitDone,
         ""},
        // A name written with escapes is the same name.
        {R"({"\u0074": 5, "typ\u0065": "hide"})", 5, RecordType::Hide, ""},
        {R"({"t": 5, "type": "select_reason_success", "reason": "other", "note": "a\/b \ud83d\ude00"})",
         5, RecordType::ReasonSuccess, "a/b \xf0\x9f\x98\x80"},
        // Hexadecimal digits in either case, as other JSON writers spell them.
        {R"({"t": 5, "type": "select_reason_success", "reason": "other", "note": "\u00C9\u00e9\uD83D\uDE00"})",
         5, RecordType::ReasonSuccess, "\xc3\x89\xc3\xa9\xf0\x9f\x98\x80"},
        // Text that is not UTF-8, and a lone surrogate, become U+FFFD.
        {"{\"t\": 5, \"type\": \"select_reason_success\", \"reason\": \"other\", \"note\": "
         "\"a\xff\xc3\"}",
         5, RecordType::ReasonSuccess, "a\xef\xbf\xbd\xef\xbf\xbd"},
        // An overlong form of "/": each byte of it is no character.
        {"{\"t\": 5, \"type\": \"select_reason_success\", \"reason\": \"other\", \"note\": "
         "\"\xe0\x80\xaf\"}",
         5, RecordType::ReasonSuccess, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {R"({"t": 5, "type": "select_reason_success", "reason": "other", "note": "\ud800x"})", 5,
         RecordType::ReasonSuccess, "\xef\xbf\xbdx"},
        {R"({"t": 5, "type": "select_reason_success", "reason": "other", "note": "\udc00\ud800\u0041"})",
         5, RecordType::ReasonSuccess,
         "\xef\xbf\xbd\xef\xbf\xbd"
         "A"},
    };
    RecordParser parser;
    for (const auto& c : cases) {
        JournalRecord record;
        ASSERT_TRUE(parser.Parse(c.line, record)) << c.line;
        EXPECT_EQ(record.t, c.t) << c.line;
        EXPECT_EQ(record.type, c.type) << c.line;
        EXPECT_EQ(record.note, c.note) << c.line;
    }
}

TEST(JournalRecord, RefusesEveryLineThatIsNotARecord) {
    // With the accepted cases above, these fix the bounds of t: 0 and 32503679999 are read, -1 and
    // 32503680000 are not, and 9223372036854775808, one more than a signed 64-bit number holds,
    // must not wrap into the range. A repeated t or type is refused, so neither value wins. An
    // unknown member is ignored, but its value still has to be valid JSON. A raw tab is refused
    // within a string though allowed between members.
    const std::string lines[] = {
        "",
        "   \r",
        "[]",
        "{}",
        "null",
        R"({"type": "hide"})",
        R"({"t": 5})",
        R"({"t": "5", "type": "hide"})",
        R"({"t": 5.0, "type": "hide"})",
        R"({"t": 5e3, "type": "hide"})",
        R"({"t": 05, "type": "hide"})",
        R"({"t": -1, "type": "hide"})",
        R"({"t": -9223372036854775808, "type": "hide"})",
        R"({"t": 9223372036854775807, "type": "hide"})",
        R"({"t": 9223372036854775808, "type": "hide"})",
        R"({"t": 99999999999999999999999, "type": "hide"})",
        R"({"t": 32503680000, "type": "hide"})",
        R"({"t": 5, "type": "show"})",
        R"({"t": 5, "type": "Hide"})",
        R"({"t": 5, "type": 1})",
        R"({"t": 5, "type": "select_reason_success", "note": "n"})",
        R"({"t": 5, "type": "select_reason_failure", "reason": 3, "note": ""})",
        R"({"t": 5, "type": "select_reason_success", "reason": "x", "note": null})",
        R"({"t": 5, "t": 6, "type": "hide"})",
        R"({"t": 5, "type": "hide", "type": "unhide"})",
        R"({"t": 5, "type": "hide"} x)",
        R"({"t": 5, "type": "hide"}{"t": 6, "type": "hide"})",
        R"({"t": 5, "type": "hide")",
        R"({"t": 5, "type": "hi)",
        R"({"t": 5 "type": "hide"})",
        R"({"t": 5, "type": "hide",})",
        R"({"t": 5, "type": "hide", "x": [1}})",
        R"({"t": 5, "type": "hide", "x": tru})",
        R"({"t": 5, "type": "hide", "x": 1.})",
        R"({"t": 5, "type": "hide", "x": "\x"})",
        R"({"t": 5, "type": "hide", "x": "\u12"})",
        R"({'t': 5, 'type': 'hide'})",
        std::string(R"({"t": 5, "type": "hide", "x": ")") + "raw\ttab\"}",
        std::string(R"({"t": 5, "type": "hide", "x": )") + std::string(65, '[') +
            std::string(65, ']') + "}",
    };
    // The check after the loop uses the same parser right after it refused 65 levels of brackets,
    // so a refusal must leave no depth behind. The 64 levels allowed are counted inside the
    // record's own braces.
    RecordParser parser;
    JournalRecord record;
    for (const std::string& line : lines) {
        EXPECT_FALSE(parser.Parse(line, record)) << line;
    }
    // The nesting limit leaves room for any sane value.
    EXPECT_TRUE(parser.Parse(std::string(R"({"t": 5, "type": "hide", "x": )") +
                                 std::string(64, '[') + std::string(64, ']') + "}",
                             record));
}

}  // namespace
}  // namespace vokrin_journal
