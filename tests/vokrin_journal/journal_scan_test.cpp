#include "vokrin_journal/journal_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "journal_fixture.h"
#include "test_support.h"

namespace vokrin_journal {
namespace {

using vokrin_journal_test::Journal;
using vokrin_journal_test::Record;
using vokrin_journal_test::Repeated;
using vokrin_journal_test::Success;
using vokrin_test::TempDir;
using vokrin_test::WriteFile;

JournalScan ScanText(const std::string& text) {
    TempDir dir;
    WriteFile(dir / "j.jsons", text);
    return ScanJournal(dir / "j.jsons");
}

std::vector<std::uint64_t> Lines(std::initializer_list<std::uint64_t> lines) {
    return lines;
}

TEST(JournalScan, NumbersEveryLineAndReportsTheBrokenOnes) {
    const std::string hide = Record(20, "hide");
    const struct {
        const char* name;
        std::string text;
        std::uint64_t lines;
        std::vector<std::uint64_t> broken;
        std::size_t periods;
    } cases[] = {
        {"CR LF", Journal({Record(10, "unhide"), hide}), 2, {}, 1},
        {"LF alone, and the two mixed",
         Record(10, "unhide") + "\n" + hide + "\r\n" + Record(30, "unhide") + "\n",
         3,
         {},
         2},
        {"a blank line and a half-written one",
         Journal({Record(10, "unhide"), "", R"({"t": 15, "type": "sel)", hide}), 4, Lines({2, 3}),
         1},
        {"the last line without its line end is read",
         Record(10, "unhide") + "\r\n" + hide,
         2,
         {},
         1},
        {"a last line cut short is broken", Record(10, "unhide") + "\r\n{\"t\": 20, \"ty", 2,
         Lines({2}), 1},
        {"a byte order mark before the first line", "\xEF\xBB\xBF" + Journal({hide}), 1, {}, 0},
        {"a byte order mark anywhere else", Journal({hide, "\xEF\xBB\xBF" + hide}), 2, Lines({2}),
         0},
        {"an empty file", "", 0, {}, 0},
    };
    for (const auto& c : cases) {
        const JournalScan scan = ScanText(c.text);
        EXPECT_EQ(scan.error, "") << c.name;
        EXPECT_EQ(scan.lines, c.lines) << c.name;
        EXPECT_EQ(scan.broken.count, c.broken.size()) << c.name;
        EXPECT_EQ(scan.broken.first, c.broken) << c.name;
        EXPECT_EQ(scan.periods.size(), c.periods) << c.name;
    }
}

// A record padded with blanks to a length: valid up to kMaxLineBytes bytes (a CR before the LF
// counted), broken beyond; a line far longer than the reader's blocks is skipped, the lines
// after it read as usual.
TEST(JournalScan, CapsTheLengthOfALine) {
    const auto padded = [](std::int64_t t, std::size_t length) {
        std::string line = Record(t, "unhide");
        line.insert(line.size() - 1, length - line.size(), ' ');
        return line;
    };
    const std::string hide = Record(90, "hide");
    const std::string huge = std::string(3 << 20, 'x');
    const struct {
        const char* name;
        std::string text;
        std::vector<std::uint64_t> broken;
        std::size_t periods;
    } cases[] = {
        {"at the limit", padded(10, kMaxLineBytes) + "\n" + hide, {}, 1},
        {"at the limit with its CR", padded(10, kMaxLineBytes - 1) + "\r\n" + hide, {}, 1},
        {"one byte over", padded(10, kMaxLineBytes + 1) + "\n" + hide, Lines({1}), 0},
        {"one byte over with its CR", padded(10, kMaxLineBytes) + "\r\n" + hide, Lines({1}), 0},
        {"megabytes in the middle", Journal({Record(10, "unhide"), huge, hide, huge}),
         Lines({2, 4}), 1},
        {"megabytes without a line end", Journal({Record(10, "unhide"), hide}) + huge, Lines({3}),
         1},
    };
    for (const auto& c : cases) {
        const JournalScan scan = ScanText(c.text);
        EXPECT_EQ(scan.broken.first, c.broken) << c.name;
        EXPECT_EQ(scan.periods.size(), c.periods) << c.name;
    }
}

// The longest records the panel writes: its own, with a note of 1,000 characters each escaped
// as \uXXXX, and those of builds whose note field took 32,767 characters. Each is read, with
// its reason and its note as typed, and the records after it too.
TEST(JournalScan, ReadsTheLongestRecordsThePanelWrites) {
    const struct {
        const char* name;
        const char* reason;
        std::string note;
        std::size_t bytes;  // the record's length without its line end
    } cases[] = {
        // ESC and CSI alternately, each written as six bytes.
        {"a note at the field's maximum", "preparation", Repeated("\x1b\xc2\x9b", 500), 6087},
        {"an older build's note of 32,767 Č", "other", Repeated("\xc4\x8c", 32767), 65615},
        {"an older build's note of 32,767 escapes", "other", std::string(32767, '\x1b'), 196683},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string success = Success(1700000001, c.reason, c.note);
        ASSERT_EQ(success.size(), c.bytes);
        const JournalScan scan = ScanText(
            Journal({Record(1700000000, "unhide"), success, Record(1700000060, "hide"),
                     Record(1700000100, "unhide"), Success(1700000101, "water", "after")}));
        EXPECT_EQ(scan.broken.count, 0u);
        ASSERT_EQ(scan.periods.size(), 2u);
        EXPECT_TRUE(scan.periods[0].reasonAccepted);
        EXPECT_EQ(scan.periods[0].reason, c.reason);
        EXPECT_TRUE(scan.periods[0].note == c.note) << "the note differs";
        EXPECT_EQ(scan.periods[1].note, "after");
    }
}

// A journal longer than the reader's block, where the first block ends inside a record, between
// a record's CR and its LF, or just after an LF: every line is read once and whole, and so are
// those after the boundary.
TEST(JournalScan, ReadsRecordsAcrossTheReadBlocks) {
    const char* const reasons[] = {"aggregate",   "cement",   "admixture", "water",
                                   "preparation", "cleaning", "pause",     "other"};
    // The note of period i; the first one's is `pad` long.
    const auto note = [](std::size_t i, std::size_t pad) {
        return i == 0 ? std::string(pad, 'x') : "silo " + std::to_string(i);
    };
    // Periods of four lines each.
    const auto journal = [&](std::size_t periods, std::size_t pad) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < periods; ++i) {
            const auto t = 1700000000 + static_cast<std::int64_t>(i) * 100;
            lines.push_back(Record(t, "unhide"));
            lines.push_back(vokrin_journal_test::Failure(t + 1));
            lines.push_back(Success(t + 2, reasons[i % 8], note(i, pad)));
            lines.push_back(Record(t + 60, "hide"));
        }
        return Journal(lines);
    };
    // Hundreds of periods beyond the first block.
    const std::size_t periods = kReadBlockBytes / journal(1, 0).size() + 400;
    const std::string unpadded = journal(periods, 0);
    ASSERT_GT(unpadded.size(), kReadBlockBytes + 40000);
    const struct {
        const char* name;
        bool (*fits)(char last, char next);  // the bytes either side of the boundary
    } cases[] = {
        {"inside a record",
         [](char last, char next) {
             return last != '\r' && last != '\n' && next != '\r' && next != '\n';
         }},
        {"between CR and LF", [](char last, char) { return last == '\r'; }},
        {"after an LF", [](char last, char) { return last == '\n'; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The padding that brings the wanted bytes to the boundary: each byte of it moves the
        // rest of the journal by one.
        std::size_t pad = 0;
        while (!c.fits(unpadded[kReadBlockBytes - 1 - pad], unpadded[kReadBlockBytes - pad])) {
            ++pad;
        }
        const std::string text = journal(periods, pad);
        ASSERT_TRUE(c.fits(text[kReadBlockBytes - 1], text[kReadBlockBytes]));
        const JournalScan scan = ScanText(text);
        EXPECT_EQ(scan.lines, 4 * periods);
        EXPECT_EQ(scan.broken.count, 0u);
        ASSERT_EQ(scan.periods.size(), periods);
        for (std::size_t i = 0; i < periods; ++i) {
            SCOPED_TRACE(i);
            const Period& period = scan.periods[i];
            ASSERT_EQ(period.line, 4 * i + 1);
            ASSERT_EQ(period.failedAttempts, 1u);
            ASSERT_EQ(period.reason, reasons[i % 8]);
            ASSERT_EQ(period.note, note(i, pad));
            ASSERT_EQ(period.endedBy, EndedBy::Hide);
        }
    }
}

TEST(JournalScan, CountsAllBrokenLinesButListsTheFirst) {
    std::vector<std::string> lines;
    for (int i = 0; i < 50; ++i) {
        lines.push_back(i % 2 == 0 ? "garbage" : Record(i, "init"));
    }
    const JournalScan scan = ScanText(Journal(lines));
    EXPECT_EQ(scan.lines, 50u);
    EXPECT_EQ(scan.broken.count, 25u);
    ASSERT_EQ(scan.broken.first.size(), kListedLines);
    EXPECT_EQ(scan.broken.first.front(), 1u);
    EXPECT_EQ(scan.broken.first.back(), 2 * kListedLines - 1);
}

TEST(JournalScan, ListsRecordsOutsideAnyPeriod) {
    const JournalScan scan = ScanText(Journal(
        {Record(5, "hide"), Record(10, "unhide"), Record(20, "hide"), Success(21, "water", "")}));
    EXPECT_EQ(scan.broken.count, 0u);
    EXPECT_EQ(scan.outside.first, Lines({1, 4}));
    ASSERT_EQ(scan.periods.size(), 1u);
    EXPECT_EQ(scan.periods[0].line, 2u);
}

// Only a period that ends before it starts had its clock set back: one hidden in the second it
// was shown lasted no time, and an open one has no end yet.
TEST(JournalScan, ListsOnlyThePeriodsThatEndBeforeTheyStart) {
    const JournalScan scan = ScanText(
        Journal({Record(10, "unhide"), Record(10, "hide"), Record(20, "unhide"), Record(19, "hide"),
                 Record(30, "unhide"), Record(30, "finalization"), Record(40, "unhide")}));
    ASSERT_EQ(scan.periods.size(), 4u);
    EXPECT_EQ(scan.setBack.count, 1u);
    EXPECT_EQ(scan.setBack.first, Lines({3}));
}

// What is not a regular file is refused at once: opening a FIFO for reading would wait for a
// writer forever.
TEST(JournalScan, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string fifo = vokrin_test::WaitingDevice(dir);
    std::filesystem::create_directory(dir / "directory");
    std::filesystem::create_symlink(fifo, dir / "link");
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {fifo, "not a regular file"},
        {dir / "link", "not a regular file"},
        {dir / "directory", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {dir / "missing", "file not found"},
        {dir / "missing/below", "file not found"},
    };
    for (const auto& c : cases) {
        const JournalScan scan = ScanJournal(c.path);
        EXPECT_EQ(scan.error, c.error) << c.path;
        EXPECT_EQ(scan.lines, 0u) << c.path;
    }
}

}  // namespace
}  // namespace vokrin_journal
