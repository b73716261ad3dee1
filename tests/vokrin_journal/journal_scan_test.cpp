#include "vokrin_journal/journal_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "journal_fixture.h"
#include "test_support.h"

namespace vokrin_journal {
namespace {

using vokrin_journal_test::Journal;
using vokrin_journal_test::Record;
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

// What is not a regular file is refused at once: opening a FIFO for reading would wait for a
// writer forever.
TEST(JournalScan, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ::mkdir((dir / "directory").c_str(), 0700);
    ::symlink((dir / "fifo").c_str(), (dir / "link").c_str());
    const struct {
        std::string path;
        const char* error;
    } cases[] = {
        {dir / "fifo", "not a regular file"},      {dir / "link", "not a regular file"},
        {dir / "directory", "not a regular file"}, {"/dev/zero", "not a regular file"},
        {dir / "missing", "file not found"},       {dir / "missing/below", "file not found"},
    };
    for (const auto& c : cases) {
        const JournalScan scan = ScanJournal(c.path);
        EXPECT_EQ(scan.error, c.error) << c.path;
        EXPECT_EQ(scan.lines, 0u) << c.path;
    }
}

}  // namespace
}  // namespace vokrin_journal
