/*
 * Checks the command-line tool from its arguments to its exit status, standard output and standard
 * error. A test writes small journals into a temporary directory, runs the tool on them and
 * compares the results; RunTool takes bare arguments, and the last test starts the built program
 * as a process with a time limit. The expected statuses are 0 for a full report, 1 when a journal
 * has broken lines or a file cannot be read or written, though the rest is still reported, and 2
 * for a refused command line. Times come from At(day, hour, minute), where day 0 is 2023-11-14 in
 * the station's zone.
 */
#include "vokrin_journal/journal_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "journal_fixture.h"
#include "test_paths.h"
#include "test_support.h"
#include "vokrin_version.h"

namespace vokrin_journal {
namespace {

using vokrin_journal_test::At;
using vokrin_journal_test::Journal;
using vokrin_journal_test::Record;
using vokrin_journal_test::RunTool;
using vokrin_journal_test::Success;
using vokrin_test::TempDir;
using vokrin_test::WriteFile;

// Adds nothing to its base but a suite name. The expected texts with +01:00 hold only while the
// station's zone is in force.
class JournalTool : public vokrin_journal_test::StationZone {};

// The second field (start) of every data row of the CSV report.
std::vector<std::string> Starts(const std::string& csv) {
    // Splitting at plain commas is enough here because the two leading fields hold a day and a
    // time; quoted notes, which may hold commas, come later in the row.
    std::vector<std::string> starts;
    const std::vector<std::string> lines = vokrin_test::SplitLines(csv);
    // Index 0 is the header. With empty output the loop does not run at all, so the result is an
    // empty list.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t comma = lines[i].find(',');
        // For a row that begins "2023-11-14,2023-11-14 08:00:00+01:00," the first comma is at 10
        // and the next at 36, so 36 - 10 - 1 = 25 characters are taken from position 11.
        starts.push_back(lines[i].substr(comma + 1, lines[i].find(',', comma + 1) - comma - 1));
    }
    return starts;
}

TEST_F(JournalTool, RefusesWrongCommandLines) {
    TempDir dir;
    const std::string journal = dir / "j.jsons";
    const std::string text = Journal({Record(At(0, 7, 0), "unhide"), Record(At(0, 8, 0), "hide")});
    WriteFile(journal, text);
    // A second name for the same file: a check that compared path texts alone would let --svg
    // write over the journal through it.
    std::filesystem::create_symlink(journal, dir / "link");
    // The dates are checked against the calendar, so November 31 is refused, and a bad value is
    // quoted with control characters escaped, so that the ESC byte cannot act on the terminal. In
    // the case with other.jsons, which is never created, the journal at risk stands second: the
    // --svg check has to look past the first journal and come before a missing one is reported.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no journal given"},
        {{"--csv"}, "no journal given"},
        {{"--verbose", journal}, "unknown option --verbose"},
        {{"-x", journal}, "unknown option -x"},
        {{"--csv=1", journal}, "unknown option --csv=1"},
        {{journal, "--from"}, "--from needs a value"},
        {{journal, "--svg"}, "--svg needs a value"},
        {{"--svg=", journal}, "--svg needs a file name"},
        {{"--from", "2023-11-31", journal}, R"(bad date for --from: "2023-11-31")"},
        {{"--to=14.11.2023", journal}, R"(bad date for --to: "14.11.2023")"},
        {{"--from", "\x1b[2J", journal}, R"(bad date for --from: "\u001b[2J")"},
        {{"--from", "2023-11-15", "--to", "2023-11-14", journal}, "--from is after --to"},
        {{"--from", "2023-11-14", "--from", "2023-11-14", journal}, "--from given twice"},
        {{"--csv", "--csv", journal}, "--csv given twice"},
        {{"--svg", journal, journal}, "--svg names one of the journals: " + journal},
        {{"--svg", dir / "link", dir / "other.jsons", journal},
         "--svg names one of the journals: " + (dir / "link")},
        {{"--svg=" + dir.path() + "/./j.jsons", "--csv", journal},
         "--svg names one of the journals: " + dir.path() + "/./j.jsons"},
    };
    for (const auto& c : cases) {
        const auto run = RunTool(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        // Only searched for, since the usage text follows the message in the same output.
        EXPECT_NE(run.err.find("vokrin-journal: " + c.message), std::string::npos) << run.err;
        // The line breaks around the usage text make sure that it stands on lines of its own and
        // is not run together with the message.
        EXPECT_NE(run.err.find(std::string("\n") + kUsage + "\n"), std::string::npos) << run.err;
    }
    // Three cases aim --svg at this journal. Equal contents show that the refusal came before
    // anything was opened for writing.
    EXPECT_EQ(vokrin_test::ReadFile(journal), text);
}

TEST_F(JournalTool, SelectsPeriodsByTheDayTheyStart) {
    TempDir dir;
    const std::string journal = dir / "j.jsons";
    // Eight records make four periods. The second runs from 23:30 to 00:30 and so tells the start
    // day from the end day; the last starts exactly at midnight and tests the edge of a range.
    WriteFile(journal, Journal({
                           Record(At(0, 8, 0), "unhide"),
                           Record(At(0, 9, 0), "hide"),
                           Record(At(0, 23, 30), "unhide"),
                           Record(At(1, 0, 30), "hide"),
                           Record(At(1, 1, 0), "unhide"),
                           Record(At(1, 2, 0), "hide"),
                           Record(At(2, 0, 0), "unhide"),
                           Record(At(2, 0, 1), "hide"),
                       }));
    // Both limits include their day: from 15 to 15 gives the one period that starts on the 15th.
    // The period from 23:30 belongs to the 14th, so --from 2023-11-15 drops it although it ends on
    // the 15th.
    const struct {
        std::vector<std::string> range;
        std::vector<std::string> starts;
    } cases[] = {
        {{},
         {"2023-11-14 08:00:00+01:00", "2023-11-14 23:30:00+01:00", "2023-11-15 01:00:00+01:00",
          "2023-11-16 00:00:00+01:00"}},
        {{"--from", "2023-11-15"}, {"2023-11-15 01:00:00+01:00", "2023-11-16 00:00:00+01:00"}},
        {{"--to", "2023-11-14"}, {"2023-11-14 08:00:00+01:00", "2023-11-14 23:30:00+01:00"}},
        {{"--from", "2023-11-15", "--to", "2023-11-15"}, {"2023-11-15 01:00:00+01:00"}},
        {{"--from=2023-11-16", "--to=2023-11-16"}, {"2023-11-16 00:00:00+01:00"}},
        {{"--from", "2023-11-17"}, {}},
        {{"--to", "2023-11-13"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.range;
        args.push_back("--csv");
        args.push_back(journal);
        const auto run = RunTool(args);
        // A range that selects no period is still a success; its report has the header and no data
        // rows.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Starts(run.out), c.starts) << testing::PrintToString(c.range);
    }
    // A zone one hour west moves the midnight between the two days.
    vokrin_test::SetEnvironment("TZ", "UTC0");
    // In UTC the start at 01:00+01:00 reads 00:00 on the 15th, and midnight of the 16th reads
    // 23:00 on the 15th, so both are kept. The start at 23:30+01:00 reads 22:30 on the 14th and
    // stays out.
    EXPECT_EQ(Starts(RunTool({"--csv", "--from", "2023-11-15", journal}).out),
              (std::vector<std::string>{"2023-11-15 00:00:00+00:00", "2023-11-15 23:00:00+00:00"}));
}

// Each journal is a sequence of its own; one that cannot be read leaves the others reported.
TEST_F(JournalTool, ReadsEveryJournalOnItsOwn) {
    TempDir dir;
    // Left without a hide on purpose. The next journal begins with one, which would close this
    // period if the builder's state were carried from file to file.
    WriteFile(dir / "1.jsons",
              Journal({Record(At(0, 8, 0), "unhide"), Success(At(0, 8, 1), "water", "")}));
    WriteFile(dir / "2.jsons",
              Journal({Record(At(0, 9, 0), "hide"), "{broken", Record(At(0, 10, 0), "unhide"),
                       Record(At(0, 10, 5), "hide"), Record(At(0, 11, 0), "unhide"),
                       Record(At(0, 10, 50), "hide")}));
    const auto run = RunTool({"--csv", dir / "1.jsons", dir / "missing.jsons", dir / "2.jsons"});
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> rows = vokrin_test::SplitLines(run.out);
    // The header and three periods. This must be an ASSERT, because the rows are indexed below.
    ASSERT_EQ(rows.size(), 4u) << run.out;
    EXPECT_EQ(rows[1], R"(2023-11-14,2023-11-14 08:00:00+01:00,,,"water","",0,open,"")");
    EXPECT_EQ(
        rows[2],
        R"(2023-11-14,2023-11-14 10:00:00+01:00,2023-11-14 10:05:00+01:00,300,"","",0,hide,"")");
    EXPECT_EQ(
        rows[3],
        R"(2023-11-14,2023-11-14 11:00:00+01:00,2023-11-14 10:50:00+01:00,0,"","",0,hide,"")");
    EXPECT_EQ(run.err, "vokrin-journal: cannot read " + (dir / "missing.jsons") +
                           ": file not found\n" + "vokrin-journal: " + (dir / "2.jsons") +
                           ": 1 broken line: 2\n" + "vokrin-journal: " + (dir / "2.jsons") +
                           ": 1 record outside a manual-operation period, ignored: line 1\n" +
                           "vokrin-journal: " + (dir / "2.jsons") +
                           ": 1 period ends before it starts (the clock was set back), no "
                           "duration: line 5\n");
}

// A record of a build whose note field took 32,767 characters (65,616 bytes with its line end)
// is reported with its reason and note, not as a broken line and a period without a reason.
TEST_F(JournalTool, ReportsTheLongNotesOfOlderBuilds) {
    TempDir dir;
    // The letter takes two bytes in UTF-8, so the note alone is 65,534 bytes. A limit counted in
    // characters and one counted in bytes would differ here.
    const std::string note = vokrin_journal_test::Repeated("\xc4\x8c", 32767);  // Č
    WriteFile(dir / "j.jsons",
              Journal({Record(At(0, 8, 0), "unhide"), Success(At(0, 8, 1), "other", note),
                       Record(At(0, 8, 30), "hide")}));
    const auto run = RunTool({"--csv", dir / "j.jsons"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> rows = vokrin_test::SplitLines(run.out);
    ASSERT_EQ(rows.size(), 2u);
    // Compared inside EXPECT_TRUE so that a failure prints the first 120 characters of the row,
    // not two texts of 65 thousand bytes.
    EXPECT_TRUE(rows[1] ==
                "2023-11-14,2023-11-14 08:00:00+01:00,2023-11-14 08:30:00+01:00,1800,"
                "\"other\",\"" +
                    note + "\",0,hide,\"\"")
        << rows[1].substr(0, 120);
}

TEST_F(JournalTool, ListsTheFirstBrokenLinesOfEachJournal) {
    TempDir dir;
    std::vector<std::string> lines(45, "garbage");
    lines[3] = Record(At(0, 1, 0), "init");
    WriteFile(dir / "j.jsons", Journal(lines));
    const auto run = RunTool({dir / "j.jsons"});
    EXPECT_EQ(run.status, 1);
    // Twenty numbers are listed: 1 to 3 and 5 to 21. The other 24 of the 44 are only counted.
    EXPECT_EQ(run.err, "vokrin-journal: " + (dir / "j.jsons") +
                           ": 44 broken lines: 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, "
                           "16, 17, 18, 19, 20, 21 and 24 more\n");
}

// The real program: its exit statuses, and no wait on what is not a regular file.
TEST_F(JournalTool, ProgramEndsWithItsStatus) {
    TempDir dir;
    WriteFile(dir / "good.jsons",
              Journal({Record(At(0, 8, 0), "unhide"), Record(At(0, 8, 30), "hide")}));
    // A well-formed JSON object that still counts as a broken line, here with its time written
    // with an exponent.
    WriteFile(dir / "bad.jsons", Journal({"{\"t\": 1e3, \"type\": \"hide\"}"}));
    const std::string fifo = vokrin_test::WaitingDevice(dir);
    vokrin_test::ProcessOptions options;
    // The child process takes its zone from this environment; the times expected below depend on
    // it.
    options.environment["TZ"] = vokrin_journal_test::kStationZone;
    // Both texts are searched for, not compared, so an empty one matches any output and checks
    // nothing. With --svg on the device the text report still comes, and only the status and the
    // message tell of the failure.
    const struct {
        std::vector<std::string> args;
        int status;
        const char* out;  // expected within standard output
        std::string err;  // expected within standard error
    } cases[] = {
        {{dir / "good.jsons"}, 0, "  08:00:00  08:30:00               0:30:00  hide", ""},
        {{"--csv", dir / "good.jsons", dir / "bad.jsons"},
         1,
         "2023-11-14,2023-11-14 08:00:00+01:00,2023-11-14 08:30:00+01:00,1800,",
         "bad.jsons: 1 broken line: 1\n"},
        {{fifo, dir.path(), dir / "good.jsons"}, 1, "0:30:00", fifo + ": not a regular file\n"},
        {{"--svg", fifo, dir / "good.jsons"},
         1,
         "0:30:00",
         "cannot write " + fifo + ": not a regular file\n"},
        {{"--from", "yesterday", dir / "good.jsons"}, 2, "", "usage: vokrin-journal"},
        {{"--help"}, 0, "--csv", ""},
        {{"--version"}, 0, "vokrin-journal " VOKRIN_VERSION "\n", ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {vokrin_test::paths::kJournalTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // A program that opened the device and waited for data would run into this limit. The
        // ASSERT then ends the test, as the results of a stopped process mean nothing.
        const auto result = vokrin_test::RunProcess(argv, options, std::chrono::seconds(20));
        ASSERT_FALSE(result.timedOut) << testing::PrintToString(c.args);
        EXPECT_EQ(result.exitCode, c.status) << result.err;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace vokrin_journal
