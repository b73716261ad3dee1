#pragma once

// The `vokrin-journal` command: the report of manual operation from the panel's event journals.
//
//   vokrin-journal [--from DATE] [--to DATE] [--csv] [--svg FILE] JOURNAL...
//
// Reads the journals in the order given, each a sequence of its own (a period open at the end
// of one does not go on in the next), and reports the manual-operation periods (period.h) in
// local time, grouped by the day each starts: as a text table (text_report.h) or with --csv as
// CSV (csv_report.h) on standard output; --svg also writes the timeline (svg_timeline.h) to FILE.
// --from and --to (YYYY-MM-DD, inclusive) keep the periods that start on those days. FILE is
// replaced as a whole (platform::ReplaceWholeFile), never opened for writing in place, so that
// a FIFO there cannot hold the tool up; FILE naming one of the journals is a usage error.
//
// Lines that are not records are counted, and listed with their journal and line numbers on
// standard error (the first kListedLines of each journal); so are records that belong to no
// period, which are ignored, and periods that end before they start (the clock set back).
// Exit status: 0 the report is made and every line of every journal was a record; 1 the report
// is made, but some line was broken, a journal could not be read (a line on standard error names
// it), or the report or the SVG could not be written; 2 a usage error (unknown option, missing
// or repeated value, bad date, --from after --to, no journal, --svg naming one of the journals),
// with a usage line on standard error and no report.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "vokrin_journal/calendar.h"

namespace vokrin_journal {

struct Arguments {
    std::optional<DayNumber> from;
    std::optional<DayNumber> to;
    bool csv = false;
    bool help = false;
    bool version = false;
    std::optional<std::string> svg;
    std::vector<std::string> journals;
};

// The arguments (without the program name), or nullopt with one line saying what is wrong in
// `*error`.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args, std::string* error);

class JournalTool {
public:
    JournalTool(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    // Runs the command given by `args` (without the program name); returns the exit status.
    int Run(const std::vector<std::string>& args);

private:
    std::FILE* out_;
    std::FILE* err_;
};

// The usage line and the help text of --help.
extern const char* const kUsage;
extern const char* const kHelp;

}  // namespace vokrin_journal
