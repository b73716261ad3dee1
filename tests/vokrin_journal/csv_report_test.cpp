/*
 * Checks the CSV report end to end: a test builds journal lines with the fixture's helpers, writes
 * them to a temporary file, runs the tool on it in this process with --csv and compares cells. The
 * output first goes through a small strict reader, so bad quoting or line ends fail the test too.
 * The journal holds times as UTC seconds while the expected cells are station time, which works
 * because the fixture sets the time zone first. Row 0 is the header, so period i is expected in
 * row i + 1.
 */
#include "vokrin_journal/csv_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "journal_fixture.h"
#include "test_support.h"

namespace vokrin_journal {
namespace {

using vokrin_journal_test::At;
using vokrin_journal_test::Failure;
using vokrin_journal_test::Journal;
using vokrin_journal_test::Record;
using vokrin_journal_test::RunTool;
using vokrin_journal_test::Success;
using vokrin_test::TempDir;
using vokrin_test::WriteFile;

using Rows = std::vector<std::vector<std::string>>;

// Reads CSV as RFC 4180 has it: records end with CR LF, a quoted field may hold anything, its
// quotes doubled. Fails the test on anything else.
Rows ParseCsv(const std::string& text) {
    Rows rows;
    std::vector<std::string> row;
    std::string field;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= text.size()) {
                    ADD_FAILURE() << "unterminated quoted field";
                    return rows;
                }
                // The pair has to be tried before the single quote, which would otherwise end the
                // field at the pair's first half: "a""b" reads as a"b.
                if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    i += 2;
                } else if (text[i] == '"') {
                    ++i;
                    break;
                } else {
                    field += text[i++];
                }
            }
        } else {
            // A quote inside an unquoted field stops the loop as well, so a"b ends in the
            // unexpected-byte failure below.
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n' &&
                   text[i] != '"') {
                field += text[i++];
            }
        }
        row.push_back(field);
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            rows.push_back(row);
            row.clear();
            i += 2;
        } else {
            ADD_FAILURE() << "unexpected byte at " << i;
            return rows;
        }
    }
    // Fields are left over here only when the text ends just after a comma; an end right after a
    // field has already failed above.
    EXPECT_TRUE(row.empty()) << "the last record lacks its CR LF";
    return rows;
}

class CsvReport : public vokrin_journal_test::StationZone {};

// The notes as typed, except for what could act on a terminal showing the file.
TEST_F(CsvReport, HasARowPerPeriodWithTheNotesAsTyped) {
    // The note with the NUL needs its length, as the literal would otherwise end there. Literals
    // are split where the next character would be read as part of a hex escape, as between \x9b
    // and 2J.
    const struct {
        std::string typed;
        std::string cell;
    } notes[] = {
        {"silo \"B\" stuck, again", "silo \"B\" stuck, again"},
        {"C:\\plant\\ \\\\server", "C:\\plant\\ \\\\server"},
        {"two\r\nlines\tand a tab", "two\r\nlines\tand a tab"},
        {std::string("nul\0 \x1b[31m \x7f \xc2\x85", 15), R"(nul\u0000 \u001b[31m \u007f \u0085)"},
        {"\b\f\x07 \xc2\x9b"
         "2J",
         R"(\u0008\u000c\u0007 \u009b2J)"},
        {"abc\xe2\x80\xae"
         "cba\xe2\x80\x8b \xef\xbb\xbf",
         R"(abc\u202ecba\u200b \ufeff)"},
        {"\xc5\xa0nek zasekl \xf0\x9f\x98\x80", "\xc5\xa0nek zasekl \xf0\x9f\x98\x80"},
        {"", ""},
    };
    std::vector<std::string> lines = {Record(At(0, 6, 0), "init")};
    for (std::size_t i = 0; i < std::size(notes); ++i) {
        const int hour = 7 + static_cast<int>(i);
        lines.push_back(Record(At(0, hour, 0), "unhide"));
        lines.push_back(Failure(At(0, hour, 1), notes[i].typed));
        lines.push_back(Success(At(0, hour, 2), "other", notes[i].typed));
        lines.push_back(Record(At(0, hour, 30), "hide"));
    }
    // A period across midnight is dated by its start and lasts 30 min 5 s, 1805 s. The last one is
    // not hidden again, so it has neither end nor duration.
    lines.push_back(Record(At(0, 23, 50), "unhide"));
    lines.push_back(Record(At(1, 0, 20, 5), "hide"));
    lines.push_back(Record(At(1, 8, 0), "unhide"));
    TempDir dir;
    WriteFile(dir / "j.jsons", Journal(lines));
    const auto run = RunTool({"--csv", dir / "j.jsons"});
    EXPECT_EQ(run.status, 0) << run.err;

    const Rows rows = ParseCsv(run.out);
    ASSERT_EQ(rows.size(), std::size(notes) + 3);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"date", "start", "end", "duration_s", "reason", "note",
                                        "failed_attempts", "ended_by", "failed_notes"}));
    // Both attempts in a period carry the same note, so it is expected twice: alone in the note
    // column, and in failed_notes after "other: ", the reason Failure writes. The period for i = 0
    // runs from 07:00:00 to 07:30:00, 1800 s.
    for (std::size_t i = 0; i < std::size(notes); ++i) {
        const std::string hour = std::to_string(7 + i);
        const std::string hh = hour.size() == 1 ? "0" + hour : hour;
        EXPECT_EQ(rows[i + 1], (std::vector<std::string>{
                                   "2023-11-14", "2023-11-14 " + hh + ":00:00+01:00",
                                   "2023-11-14 " + hh + ":30:00+01:00", "1800", "other",
                                   notes[i].cell, "1", "hide", "other: " + notes[i].cell}));
    }
    EXPECT_EQ(
        rows[std::size(notes) + 1],
        (std::vector<std::string>{"2023-11-14", "2023-11-14 23:50:00+01:00",
                                  "2023-11-15 00:20:05+01:00", "1805", "", "", "0", "hide", ""}));
    EXPECT_EQ(rows[std::size(notes) + 2],
              (std::vector<std::string>{"2023-11-15", "2023-11-15 08:00:00+01:00", "", "", "", "",
                                        "0", "open", ""}));
}

TEST_F(CsvReport, KeepsSpreadsheetsFromRunningNotes) {
    // A note that starts with =, +, -, @ or a tab gets an apostrophe in front, which makes a
    // spreadsheet take the cell as text. 5 - 3 = 2 starts with a digit and stays as it is, despite
    // the signs further in.
    const struct {
        const char* note;
        const char* cell;
    } cases[] = {
        {"=1+2", "'=1+2"},   {"+420 777", "'+420 777"},
        {"-5 kg", "'-5 kg"}, {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
        {"\t=1", "'\t=1"},   {"5 - 3 = 2", "5 - 3 = 2"},
    };
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int hour = 7 + static_cast<int>(i);
        lines.push_back(Record(At(0, hour, 0), "unhide"));
        lines.push_back(Success(At(0, hour, 1), "other", cases[i].note));
        lines.push_back(Record(At(0, hour, 2), "hide"));
    }
    TempDir dir;
    WriteFile(dir / "j.jsons", Journal(lines));
    const Rows rows = ParseCsv(RunTool({"--csv", dir / "j.jsons"}).out);
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rows[i + 1][5], cases[i].cell);
    }
}

// The hour repeated when summer time ends: the same clock time, told apart by the offset.
TEST_F(CsvReport, GivesEveryTimeItsOffsetFromUtc) {
    constexpr std::int64_t kOct29Utc = 1698537600;  // 2023-10-29 00:00:00 UTC, 02:00 summer time
    // Clocks go back at 01:00 UTC, 3600 s after the constant. The middle period thus lasts 5400 -
    // 3000 = 2400 s although its clock times run from 02:50 to 02:30, and the third starts in the
    // second the middle one ends.
    const struct {
        std::int64_t start;
        std::int64_t end;
        const char* startCell;
        const char* endCell;
    } cases[] = {
        {kOct29Utc + 1800, kOct29Utc + 2400, "2023-10-29 02:30:00+02:00",
         "2023-10-29 02:40:00+02:00"},
        {kOct29Utc + 3000, kOct29Utc + 5400, "2023-10-29 02:50:00+02:00",
         "2023-10-29 02:30:00+01:00"},
        {kOct29Utc + 5400, kOct29Utc + 6000, "2023-10-29 02:30:00+01:00",
         "2023-10-29 02:40:00+01:00"},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        lines.push_back(Record(c.start, "unhide"));
        lines.push_back(Record(c.end, "hide"));
    }
    TempDir dir;
    WriteFile(dir / "j.jsons", Journal(lines));
    const Rows rows = ParseCsv(RunTool({"--csv", dir / "j.jsons"}).out);
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(rows[i + 1][1], cases[i].startCell);
        EXPECT_EQ(rows[i + 1][2], cases[i].endCell);
    }
}

}  // namespace
}  // namespace vokrin_journal
