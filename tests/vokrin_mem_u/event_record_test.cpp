/*
 * Checks the JSON text of journal records and how they reach the journal file. A record is built
 * by chaining field calls on an EventRecord and taking str(); EventWrite then appends such a text
 * as one line to the file that EventsFileName names. The file names are globals, so the tests that
 * write point them into a temporary directory first. Escaping matters because the journal holds
 * one record per line: a raw line break inside a text would split a record in two.
 */
#include "vokrin_mem_u/event_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

using vokrin_test::ReadFile;
using vokrin_test::TempDir;

// Fields follow "t" and "type" in the order of the calls. Numbers stand without quotes, and an
// empty text is still recorded, as "note": "".
TEST(EventRecord, HasTheJournalsExactForm) {
    const std::int64_t t = 1700000000;
    const struct {
        std::string record;
        const char* expected;
    } cases[] = {
        {EventRecord(t, "init").str(), R"({"t": 1700000000, "type": "init"})"},
        {EventRecord(t, "init_done").Number("enable_reason_dialog", 1).str(),
         R"({"t": 1700000000, "type": "init_done", "enable_reason_dialog": 1})"},
        {EventRecord(t, "unhide").str(), R"({"t": 1700000000, "type": "unhide"})"},
        {EventRecord(t, "hide").str(), R"({"t": 1700000000, "type": "hide"})"},
        {EventRecord(t, "select_reason_success").Text("reason", "water").Text("note", "").str(),
         R"({"t": 1700000000, "type": "select_reason_success", "reason": "water", "note": ""})"},
        {EventRecord(t, "select_reason_failure").Text("reason", "other").Text("note", "").str(),
         R"({"t": 1700000000, "type": "select_reason_failure", "reason": "other", "note": ""})"},
        {EventRecord(t, "finalization").str(), R"({"t": 1700000000, "type": "finalization"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record, c.expected);
    }
}

TEST(EventRecord, EscapesEveryTextCompletely) {
    const struct {
        // A std::string rather than a C string, so that the case with a NUL inside keeps all 8 of
        // its bytes.
        std::string text;
        const char* escaped;
    } cases[] = {
        {"plain", "plain"},
        {"say \"hi\"", R"(say \"hi\")"},
        {R"(C:\plant\)", R"(C:\\plant\\)"},
        {"\\\"", R"(\\\")"},
        {"two\r\nlines", R"(two\r\nlines)"},
        {"tab\there", R"(tab\there)"},
        {"\b\f", R"(\b\f)"},
        {std::string("nul\0byte", 8), R"(nul\u0000byte)"},
        {"\x01\x1f", R"(\u0001\u001f)"},
        {"\x7f", R"(\u007f)"},
        {"next\xc2\x85line \xc2\xa0", "next\\u0085line \xc2\xa0"},  // NEL escaped, NBSP kept
        {"\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd", "\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd"},
        {"\"}\r\n{\"t\": 0, \"type\": \"hide", R"(\"}\r\n{\"t\": 0, \"type\": \"hide)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EventRecord::JsonEscape(c.text), c.escaped);
        // The same text also goes through a whole record, which shows that Text() applies the
        // escaping and not just JsonEscape().
        const std::string record = EventRecord(0, "select_reason_success")
                                       .Text("reason", "other")
                                       .Text("note", c.text)
                                       .str();
        for (const char ch : record) {
            // The cast is needed where char is signed: the UTF-8 byte 0xC5 would otherwise compare
            // as -59 and fail.
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << "raw control byte in " << record;
        }
    }
}

// Text escaped by the caller keeps its escapes; only control characters are escaped here.
TEST(EventRecord, EscapedTextEscapesOnlyControlCharacters) {
    const struct {
        std::string text;
        const char* recorded;
    } cases[] = {
        {R"(a\"b\\c)", R"(a\"b\\c)"},
        {"line\r\nbreak\ttab", R"(line\r\nbreak\ttab)"},
        {std::string("\x01\0", 2), R"(\u0001\u0000)"},
        {"\x7f\xc2\x80\xc2\x9f", R"(\u007f\u0080\u009f)"},  // DEL, both ends of C1
        {"", ""},
    };
    for (const auto& c : cases) {
        // The quotes and backslashes must come through unchanged. Text() would escape them a
        // second time, turning \" into \\\".
        EXPECT_EQ(EventRecord(0, "select_reason_success").EscapedText("note", c.text).str(),
                  std::string(R"({"t": 0, "type": "select_reason_success", "note": ")") +
                      c.recorded + "\"}");
    }
}

// Halves round up: 500 ms gives 1, while 1,700,000,000,499 ms still gives 1,700,000,000. Cutting
// off the milliseconds would fail at 600 ms.
TEST(TimeStampStr, RoundsToTheNearestSecond) {
    using std::chrono::milliseconds;
    const struct {
        std::int64_t ms;
        std::int64_t expected;
    } cases[] = {
        {400, 0},
        {600, 1},
        {500, 1},
        {0, 0},
        {999, 1},
        {1'700'000'000'499, 1'700'000'000},
        {1'700'000'000'500, 1'700'000'001},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeStampFrom(std::chrono::system_clock::time_point(milliseconds(c.ms))),
                  c.expected)
            << c.ms << " ms";
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // The stamp is rounded but now is cut to whole seconds, so at 10.6 s they are 11 and 10
    // without any error. The rest of the tolerance covers time passing between the two clock
    // readings.
    EXPECT_LE(std::llabs(std::stoll(TimeStampStr()) - now), 2);
}

TEST(EventWrite, AppendsCrLfLinesAndRecreatesADeletedJournal) {
    TempDir dir;
    EventsFileName = dir / "vokrin_events.jsons";
    EventWrite(R"({"t": 1, "type": "init"})");
    EventWrite(R"({"t": 2, "type": "hide"})");
    EXPECT_EQ(ReadFile(EventsFileName),
              "{\"t\": 1, \"type\": \"init\"}\r\n{\"t\": 2, \"type\": \"hide\"}\r\n");
    // The next write has to create the file again, and the new journal holds only the record
    // written after the removal.
    std::filesystem::remove(EventsFileName);
    EventWrite(R"({"t": 3, "type": "unhide"})");
    EXPECT_EQ(ReadFile(EventsFileName), "{\"t\": 3, \"type\": \"unhide\"}\r\n");
}

TEST(EventWrite, ReportsARecordItCouldNotWriteInTheLog) {
    TempDir dir;
    LogFileName = dir / "vokrin.log";
    EventsFileName = dir / "journal-is-a-directory";
    // A directory under the journal's name makes the write fail.
    std::filesystem::create_directory(EventsFileName);
    EventWrite(R"({"t": 1, "type": "hide"})");
    const std::string log = ReadFile(LogFileName);
    EXPECT_NE(log.find("WARNING: event journal <" + EventsFileName + "> not written ("),
              std::string::npos)
        << log;
    // The log line ends with the complete record, so its content is not lost with the journal. The
    // reason in the brackets before it is not compared.
    EXPECT_NE(log.find(R"(: {"t": 1, "type": "hide"})"), std::string::npos) << log;
}

}  // namespace
}  // namespace vokrin_mem_u
