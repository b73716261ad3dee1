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

const char* const kUsage =
    "usage: vokrin-journal [--from DATE] [--to DATE] [--csv] [--svg FILE] JOURNAL...";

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
        return std::filesystem::equivalent(target, journal, ec) && !ec;
    });
}

}  // namespace

std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string* error) {
    Arguments parsed;
    bool onlyJournals = false;
    const auto fail = [error](const std::string& what) {
        *error = what;
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (onlyJournals || arg.size() < 2 || arg[0] != '-') {
            parsed.journals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyJournals = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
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
        const std::string name = arg.substr(0, equals);
        if (name != "--from" && name != "--to" && name != "--svg") {
            return fail("unknown option " + Visible(arg));
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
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
    if (parsed.help || parsed.version) {
        return parsed;
    }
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
        std::fprintf(err_, "%.*s%s\n%s\n", static_cast<int>(kProgram.size()), kProgram.data(),
                     error.c_str(), kUsage);
        return 2;
    }
    if (arguments->help || arguments->version) {
        std::fputs(arguments->help ? kHelp : "vokrin-journal " VOKRIN_VERSION "\n", out_);
        return std::fflush(out_) == 0 && std::ferror(out_) == 0 ? 0 : 1;
    }
    if (arguments->svg && NamesAJournal(*arguments->svg, arguments->journals)) {
        std::fprintf(err_, "%.*s--svg names one of the journals: %s\n%s\n",
                     static_cast<int>(kProgram.size()), kProgram.data(),
                     Visible(*arguments->svg).c_str(), kUsage);
        return 2;
    }

    // Every journal is read before anything is written: the report orders all periods.
    std::vector<JournalScan> scans;
    std::vector<Period> periods;
    ReadSummary summary;
    for (std::size_t i = 0; i < arguments->journals.size(); ++i) {
        JournalScan scan = ScanJournal(arguments->journals[i], i);
        if (periods.empty()) {
            periods = std::move(scan.periods);
        } else {
            periods.reserve(periods.size() + scan.periods.size());
            std::move(scan.periods.begin(), scan.periods.end(), std::back_inserter(periods));
        }
        scan.periods = {};
        summary.brokenLines += scan.broken.count;
        summary.unreadableJournals += scan.error.empty() ? 0U : 1U;
        scans.push_back(std::move(scan));
    }
    const Report report = BuildReport(periods, arguments->from, arguments->to);

    std::string problems;
    ReportOutput output(out_);
    if (arguments->csv) {
        WriteCsvReport(report, output);
    } else {
        WriteTextReport(report, summary, output);
    }
    bool written = output.Finish();
    if (!written) {
        problems += std::string(kProgram) + "cannot write the report\n";
    }
    if (arguments->svg) {
        ReportOutput svg;
        WriteSvgTimeline(report, svg);
        std::string svgError;
        if (!platform::ReplaceWholeFile(*arguments->svg, svg.Text(), &svgError)) {
            problems += std::string(kProgram) + "cannot write " + Visible(*arguments->svg) + ": " +
                        svgError + "\n";
            written = false;
        }
    }

    for (std::size_t i = 0; i < scans.size(); ++i) {
        const JournalScan& scan = scans[i];
        const std::string name = Visible(arguments->journals[i]);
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
    }
    std::fputs(problems.c_str(), err_);
    std::fflush(err_);
    const bool clean = summary.brokenLines == 0 && summary.unreadableJournals == 0;
    return written && clean ? 0 : 1;
}

}  // namespace vokrin_journal
