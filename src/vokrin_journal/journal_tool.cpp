/*
 * Runs the command line of the journal report: it parses the arguments, reads the journals, builds
 * one report from all their periods and writes it as text or CSV, with an SVG timeline on request.
 * JournalTool::Run drives these steps in that order and ends early for a usage error, the help or
 * the version. Failed writes and faults found in the journals do not stop it: their messages are
 * collected in one string and sent to the error stream after the outputs. Arguments quoted in
 * messages pass through Visible first.
 */
#include "vokrin_journal/journal_tool.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/os/file_io.h"
#include "vokrin_journal/csv_report.h"
#include "vokrin_journal/display_text.h"
#include "vokrin_journal/journal_scan.h"
#include "vokrin_journal/report.h"
#include "vokrin_journal/report_output.h"
#include "vokrin_journal/svg_timeline.h"
#include "vokrin_journal/text_report.h"
#include "vokrin_version.h"

namespace vokrin_journal {

// Printed after each usage error. The first line of kHelp repeats it, so the two must change
// together.
const char* const kUsage =
    "usage: vokrin-journal [--from DATE] [--to DATE] [--csv] [--svg FILE] JOURNAL...";

// A raw string, so its backslashes and quotes print as they stand. It restates facts fixed in
// code: the CSV columns of WriteCsvReport, the list length kListedLines and the exit statuses
// returned by Run and UsageError, so a change there belongs here too.
const char* const kHelp =
    R"(usage: vokrin-journal [--from DATE] [--to DATE] [--csv] [--svg FILE] JOURNAL...

Reports the periods of manual operation recorded in the panel's event journals
(vokrin_events.jsons): each from "unhide" (the panel shown) to the next "hide", with
its start and end in local time (the time zone of TZ, else the system's), its
duration, the reason accepted in the reason dialog with its note, and the reasons
refused before it (failed attempts).

  --from DATE   only the periods that start on DATE (YYYY-MM-DD) or later
  --to DATE     only the periods that start on DATE or earlier
  --csv         CSV (RFC 4180) on standard output instead of the text table, the columns
                date,start,end,duration_s,reason,note,failed_attempts,ended_by,failed_notes
                start and end carry their offset from UTC (2023-10-29 02:30:00+02:00).
                Notes are kept as typed, except that control characters in notes appear
                as \uXXXX; a text that begins with = + - @, a tab or a CR gets an
                apostrophe in front, so that a spreadsheet does not run it as a formula.
  --svg FILE    also write a timeline to FILE: an SVG picture with a row per day and a
                bar per period, coloured by its reason. FILE is replaced as a whole; one
                of the journals, or anything but a regular file, is refused.
  --help        this text
  --version     the version of this program

Periods are grouped by the local day on which they start: a period that runs past
midnight counts in full on its first day, and its end is shown with its date. Each
day lists its periods and its totals per reason (periods, duration); the totals of
all the days follow. A period is ended by:
  hide       the normal end of manual operation
  shutdown   the panel ended (or started again after a crash) while it was shown; the
             period ends at that moment, and has no reason if none was given yet
  unhide     its "hide" record is missing; it ends where the next period starts
  open       the journal ends inside it; it has no end yet and adds no duration to
             the totals
Each journal is read on its own: a period open at the end of one does not go on in
the next. The text table shows notes in double quotes with \\, \", \n, \t, \uXXXX
escapes for backslashes, quotes and control characters. It shows times as the clock
read them: in the hour repeated when summer time ends, the same time stands for two
moments (the CSV and the SVG add the offset from UTC).

Lines that are not records are counted and listed on standard error with their line
numbers (the first 20 of each journal); so are records outside any period, which
are ignored, and periods that end before they start (the clock was set back), which
are reported with no duration.

Exit status: 0 the report is made and every line was a record; 1 the report is made,
but some lines were broken, a journal could not be read, or the report or the SVG
could not be written; 2 a usage error (--svg naming one of the journals included).
)";

namespace {

constexpr std::string_view kProgram = "vokrin-journal: ";

// Escaping keeps a file name that holds a line feed from splitting a message in two.
std::string Visible(std::string_view text) {
    std::string out;
    AppendTerminalText(out, text);
    return out;
}

// "2, 5, 9", or "1, 2, ..., 20 and 5 more".
std::string LineNumbers(const LineList& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.first.size(); ++i) {
        out += i > 0 ? ", " : "";
        out += std::to_string(lines.first[i]);
    }
    // `count` goes on rising after `first` is full: with 23 lines, 20 are listed and " and 3 more"
    // follows.
    if (lines.count > lines.first.size()) {
        out += " and " + std::to_string(lines.count - lines.first.size()) + " more";
    }
    return out;
}

// Whether `target` is the same file as one of `journals` (another name, a link to it, a hard
// link): the SVG would replace the journal it reports on.
bool NamesAJournal(const std::string& target, const std::vector<std::string>& journals) {
    return std::any_of(journals.begin(), journals.end(), [&target](const std::string& journal) {
        std::error_code ec;
        // A target that does not exist yet gives false or sets `ec`; either way it is no match, so
        // a new SVG file is accepted.
        return std::filesystem::equivalent(target, journal, ec) && !ec;
    });
}

// Says on `err` what is wrong with the command line, and how it is used. Returns the exit
// status of a usage error: 2.
int UsageError(std::FILE* err, const std::string& what) {
    std::fprintf(err, "%.*s%s\n%s\n", static_cast<int>(kProgram.size()), kProgram.data(),
                 what.c_str(), kUsage);
    return 2;
}

// Writes the help text or the version to `out`. Returns the exit status: 0, or 1 when it could
// not be written.
int WriteHelpOrVersion(const Arguments& arguments, std::FILE* out) {
    std::fputs(arguments.help ? kHelp : "vokrin-journal " VOKRIN_VERSION "\n", out);
    // The text may still sit in the stream's buffer; the flush brings a failed write, such as a
    // full disk, to light before the status is chosen.
    return std::fflush(out) == 0 && std::ferror(out) == 0 ? 0 : 1;
}

// The journals as read: each one's scan (its periods moved out into `periods`, all of them in
// the order read) and the count of what was wrong with them.
struct JournalsRead {
    // scans[i] is the scan of the i-th journal, unreadable ones included; Run relies on this to
    // put the right name to each scan.
    std::vector<JournalScan> scans;
    std::vector<Period> periods;
    ReadSummary summary;
};

JournalsRead ReadJournals(const std::vector<std::string>& journals) {
    JournalsRead read;
    for (std::size_t i = 0; i < journals.size(); ++i) {
        JournalScan scan = ScanJournal(journals[i], i);
        // While nothing has been collected yet, the whole vector is taken over; later journals
        // have their periods moved in one by one behind the earlier ones.
        if (read.periods.empty()) {
            read.periods = std::move(scan.periods);
        } else {
            read.periods.reserve(read.periods.size() + scan.periods.size());
            std::move(scan.periods.begin(), scan.periods.end(), std::back_inserter(read.periods));
        }
        // Moving the periods one by one leaves emptied elements behind, so they are dropped before
        // the scan is stored.
        scan.periods = {};
        read.summary.brokenLines += scan.broken.count;
        read.summary.unreadableJournals += scan.error.empty() ? 0U : 1U;
        read.scans.push_back(std::move(scan));
    }
    return read;
}

// Writes the report to `out`, as CSV or as the text table. Returns whether it was written;
// when not, a line saying so is added to `*problems`.
bool WriteReport(const Report& report, const ReadSummary& summary, bool csv, std::FILE* out,
                 std::string* problems) {
    ReportOutput output(out);
    if (csv) {
        WriteCsvReport(report, output);
    } else {
        WriteTextReport(report, summary, output);
    }
    if (!output.Finish()) {
        *problems += std::string(kProgram) + "cannot write the report\n";
        return false;
    }
    return true;
}

// Replaces the file `path` with the SVG timeline. Returns whether it was written; when not, a
// line saying why is added to `*problems`.
bool WriteTimeline(const Report& report, const std::string& path, std::string* problems) {
    // Made without a file: the picture is collected in memory and handed over whole, so the target
    // is touched only once the drawing is complete.
    ReportOutput svg;
    WriteSvgTimeline(report, svg);
    std::string svgError;
    if (!platform::ReplaceWholeFile(path, svg.Text(), &svgError)) {
        *problems +=
            std::string(kProgram) + "cannot write " + Visible(path) + ": " + svgError + "\n";
        return false;
    }
    return true;
}

// The lines for standard error about one journal, shown as `name`: why it could not be read,
// its broken lines, its records outside any period, its periods with the clock set back. Empty
// when there is nothing to say.
std::string ScanProblems(const JournalScan& scan, const std::string& name) {
    // The four checks are independent: a journal that failed halfway can have a read error and
    // broken lines as well. `name` goes in as it is, so the caller must have escaped it.
    std::string problems;
    if (!scan.error.empty()) {
        problems += std::string(kProgram) + "cannot read " + name + ": " + scan.error + "\n";
    }
    if (scan.broken.count > 0) {
        problems += std::string(kProgram) + name + ": " + std::to_string(scan.broken.count) +
                    (scan.broken.count == 1 ? " broken line: " : " broken lines: ") +
                    LineNumbers(scan.broken) + "\n";
    }
    if (scan.outside.count > 0) {
        problems += std::string(kProgram) + name + ": " + std::to_string(scan.outside.count) +
                    (scan.outside.count == 1
                         ? " record outside a manual-operation period, ignored: line "
                         : " records outside a manual-operation period, ignored: lines ") +
                    LineNumbers(scan.outside) + "\n";
    }
    if (scan.setBack.count > 0) {
        problems += std::string(kProgram) + name + ": " + std::to_string(scan.setBack.count) +
                    (scan.setBack.count == 1
                         ? " period ends before it starts (the clock was set back), no "
                           "duration: line "
                         : " periods end before they start (the clock was set back), no "
                           "duration: lines ") +
                    LineNumbers(scan.setBack) + "\n";
    }
    return problems;
}

}  // namespace

// Takes the arguments from left to right and stops at the first error, leaving its message in
// `*error`, so `error` must not be null; on success it is not touched. Checks that involve more
// than one argument wait until the loop has ended, so options and journals may come in any order.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string* error) {
    Arguments parsed;
    bool onlyJournals = false;
    const auto fail = [error](const std::string& what) {
        *error = what;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as journal names, as does everything after "--",
        // so a file called --csv can be given as: -- --csv.
        if (onlyJournals || arg.size() < 2 || arg[0] != '-') {
            parsed.journals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyJournals = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // The loop goes on after --help and --version, so a bad option behind them is still a
            // usage error.
            parsed.help = true;
            continue;
        }
        if (arg == "--version") {
            parsed.version = true;
            continue;
        }
        if (arg == "--csv") {
            if (parsed.csv) {
                return fail("--csv given twice");
            }
            parsed.csv = true;
            continue;
        }
        // The options with a value: "--from DATE" or "--from=DATE".
        const std::size_t equals = arg.find('=');
        // Without '=', `equals` is npos and the whole argument is the name. An option that takes
        // no value is refused with one: --csv=1 gets past the tests above, has the name --csv and
        // ends as an unknown option.
        const std::string name = arg.substr(0, equals);
        if (name != "--from" && name != "--to" && name != "--svg") {
            return fail("unknown option " + Visible(arg));
        }
        std::string value;
        if (equals != std::string::npos) {
            // Only the first '=' separates, so --svg=a=b.svg names the file a=b.svg.
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is used up as the value whatever it looks like: --svg --csv names
            // a file called --csv.
            value = args[++i];
        } else {
            return fail(name + " needs a value");
        }
        if (name == "--svg") {
            if (parsed.svg) {
                return fail("--svg given twice");
            }
            if (value.empty()) {
                return fail("--svg needs a file name");
            }
            parsed.svg = value;
            continue;
        }
        std::optional<DayNumber>& day = name == "--from" ? parsed.from : parsed.to;
        if (day) {
            return fail(name + " given twice");
        }
        day = ParseDay(value);
        if (!day) {
            return fail("bad date for " + name + ": \"" + Visible(value) +
                        "\" (a date YYYY-MM-DD is expected)");
        }
    }
    // Help and version need no journal and no sensible date range, so the checks below are skipped
    // for them.
    if (parsed.help || parsed.version) {
        return parsed;
    }
    // Equal bounds pass: they select a single day.
    if (parsed.from && parsed.to && *parsed.from > *parsed.to) {
        return fail("--from is after --to");
    }
    if (parsed.journals.empty()) {
        return fail("no journal given");
    }
    return parsed;
}

int JournalTool::Run(const std::vector<std::string>& args) {
    std::string error;
    const std::optional<Arguments> arguments = ParseArguments(args, &error);
    if (!arguments) {
        return UsageError(err_, error);
    }
    if (arguments->help || arguments->version) {
        return WriteHelpOrVersion(*arguments, out_);
    }
    // Tested before any output, so a refused command line writes no report and leaves the files as
    // they were.
    if (arguments->svg && NamesAJournal(*arguments->svg, arguments->journals)) {
        return UsageError(err_, "--svg names one of the journals: " + Visible(*arguments->svg));
    }

    // Every journal is read before anything is written: the report orders all periods.
    JournalsRead read = ReadJournals(arguments->journals);
    // The entries of the report reach their Period through a pointer, so `read` is left alone
    // until both outputs are written.
    const Report report = BuildReport(read.periods, arguments->from, arguments->to);

    std::string problems;
    bool written = WriteReport(report, read.summary, arguments->csv, out_, &problems);
    // The timeline is tried even when the report could not be written; either failure ends in
    // status 1.
    if (arguments->svg && !WriteTimeline(report, *arguments->svg, &problems)) {
        written = false;
    }
    for (std::size_t i = 0; i < read.scans.size(); ++i) {
        problems += ScanProblems(read.scans[i], Visible(arguments->journals[i]));
    }
    // Sent in one piece after both outputs: write failures first, then the journals in the order
    // given.
    std::fputs(problems.c_str(), err_);
    std::fflush(err_);
    // Records outside a period and periods with the clock set back are reported too, but do not
    // change the exit status.
    const bool clean = read.summary.brokenLines == 0 && read.summary.unreadableJournals == 0;
    return written && clean ? 0 : 1;
}

}  // namespace vokrin_journal
