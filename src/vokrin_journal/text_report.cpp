/*
 * Renders a report as plain text by appending to the one string the output object hands out.
 * WriteTextReport writes the heading, then each day's period lines and totals table, and last the
 * grand total and the counts of what could not be read. The cell helpers pad by displayed width
 * and never cut, so a text wider than its column pushes the rest of its line to the right. Text
 * from a journal must be made displayable before it is padded, because the padding measures what
 * will be seen.
 */
#include "vokrin_journal/text_report.h"

#include <string>
#include <string_view>

#include "vokrin_journal/display_text.h"

namespace vokrin_journal {
namespace {

// Column widths, in characters.
constexpr std::size_t kTimeWidth = 8;
// Fits a date with a time: "2023-11-15 00:10:00" is 10 + 1 + 8 = 19 characters.
constexpr std::size_t kEndWidth = 19;
constexpr std::size_t kDurationWidth = 9;
constexpr std::size_t kEndedByWidth = 8;
constexpr std::size_t kReasonWidth = 11;
constexpr std::size_t kFailedWidth = 6;
constexpr std::size_t kCountWidth = 7;
constexpr std::size_t kTotalWidth = 10;
constexpr std::string_view kGap = "  ";
constexpr std::string_view kIndent = "  ";

// A text that fills or exceeds the column gets no padding. The test also keeps the unsigned
// subtraction from wrapping: 11 - 14 would ask for a huge number of spaces.
void Pad(std::string& out, std::size_t width, std::size_t used) {
    if (used < width) {
        out.append(width - used, ' ');
    }
}

// `text` (already safe to show) left-aligned in `width`.
void Left(std::string& out, std::string_view text, std::size_t width) {
    out += text;
    Pad(out, width, DisplayWidth(text));
}

void Right(std::string& out, std::string_view text, std::size_t width) {
    Pad(out, width, DisplayWidth(text));
    out += text;
}

// The result is ready for Left(): the key's text has been through AppendTerminalText, so a caller
// must not escape it again.
std::string ReasonCell(const ReasonKey& key) {
    if (key.None()) {
        return "none";
    }
    std::string cell;
    AppendTerminalText(cell, key.Text());
    return cell;
}

void PeriodHeader(std::string& out) {
    out += kIndent;
    Left(out, "Start", kTimeWidth);
    out += kGap;
    Left(out, "End", kEndWidth);
    out += kGap;
    Right(out, "Duration", kDurationWidth);
    out += kGap;
    Left(out, "Ended by", kEndedByWidth);
    out += kGap;
    Left(out, "Reason", kReasonWidth);
    out += kGap;
    Right(out, "Failed", kFailedWidth);
    out += kGap;
    out += "Note\n";
}

void PeriodLine(std::string& out, const ReportPeriod& entry) {
    const Period& period = *entry.period;
    const bool open = period.endedBy == EndedBy::Open;
    std::string cell;
    out += kIndent;
    // Not padded: the columns after it line up because a time such as 06:13:20 fills kTimeWidth
    // exactly.
    AppendTimeOfDay(out, entry.start);
    out += kGap;
    // Tested before entry.end is looked at, so whatever an open period holds as its end never
    // reaches the output.
    if (open) {
        cell = "-";
    } else if (DayOf(entry.end) != entry.day) {
        AppendDateTime(cell, entry.end);
    } else {
        AppendTimeOfDay(cell, entry.end);
    }
    Left(out, cell, kEndWidth);
    out += kGap;
    // The cell is reused and AppendDuration adds to what is there; without this the duration would
    // follow the end time's text.
    cell.clear();
    if (open) {
        cell = "-";
    } else {
        AppendDuration(cell, period.Duration());
    }
    Right(out, cell, kDurationWidth);
    out += kGap;
    Left(out, EndedByName(period.endedBy), kEndedByWidth);
    out += kGap;
    Left(out, ReasonCell(ReasonOf(period)), kReasonWidth);
    out += kGap;
    Right(out, std::to_string(period.failedAttempts), kFailedWidth);
    // The note is the last column and has no placeholder: without an accepted reason and a note
    // the line ends after the failed count.
    if (period.reasonAccepted && !period.note.empty()) {
        out += kGap;
        AppendQuoted(out, period.note);
    }
    out += '\n';
    if (period.failedAttempts > 0) {
        out += kIndent;
        // 2 for the indent, 8 for the time and 2 for the gap put this line's text at offset 12,
        // under the End column.
        out.append(kTimeWidth + kGap.size(), ' ');
        out += "failed attempts: ";
        for (std::size_t i = 0; i < period.failed.size(); ++i) {
            out += i > 0 ? ", " : "";
            AppendTerminalText(out, period.failed[i].reason);
            out += ' ';
            AppendQuoted(out, period.failed[i].note);
        }
        // failedAttempts is the full count, while the list may hold fewer: 12 attempts with 10
        // listed end in "and 2 more".
        if (period.failedAttempts > period.failed.size()) {
            out += " and " + std::to_string(period.failedAttempts - period.failed.size()) + " more";
        }
        out += '\n';
    }
}

// The "all" row is summed here from the rows printed above it, so the two cannot disagree. Empty
// totals give the header and an "all" row of zeros.
void TotalsTable(std::string& out, const Totals& totals) {
    out += kIndent;
    Left(out, "Reason", kReasonWidth);
    out += kGap;
    Right(out, "Periods", kCountWidth);
    out += kGap;
    Right(out, "Duration", kTotalWidth);
    out += '\n';
    ReasonTotal all;
    // Reason rows and the "all" row share this, which keeps their columns the same.
    const auto row = [&out](const std::string& reason, const ReasonTotal& total) {
        out += kIndent;
        Left(out, reason, kReasonWidth);
        out += kGap;
        Right(out, std::to_string(total.periods), kCountWidth);
        out += kGap;
        std::string duration;
        AppendDuration(duration, total.seconds);
        Right(out, duration, kTotalWidth);
        if (total.open > 0) {
            out += "  (" + std::to_string(total.open) + " open, not in the duration)";
        }
        out += '\n';
    };
    for (const auto& [key, total] : totals) {
        row(ReasonCell(key), total);
        all.periods += total.periods;
        all.open += total.open;
        all.seconds = AddSeconds(all.seconds, total.seconds);
    }
    row("all", all);
}

void Heading(std::string& out, const Report& report) {
    out += "Manual operation by day, local time (a period counts on the day it starts)\n";
    // Either bound may be absent, which gives three forms: "Days from A to B", "Days from A" and
    // "Days up to B". With neither the line is left out.
    if (report.from || report.to) {
        out += "Days ";
        if (report.from) {
            out += "from ";
            AppendDay(out, *report.from);
        }
        if (report.to) {
            out += report.from ? " to " : "up to ";
            AppendDay(out, *report.to);
        }
        out += '\n';
    }
}

}  // namespace

void WriteTextReport(const Report& report, const ReadSummary& summary, ReportOutput& out) {
    // This reference is held across every Flush() below, so Buffer() must keep referring to the
    // same string.
    std::string& text = out.Buffer();
    Heading(text, report);
    if (report.days.empty()) {
        text += "\nNo manual-operation periods.\n";
    }
    for (const ReportDay& day : report.days) {
        text += '\n';
        AppendDay(text, day.day);
        text += ' ';
        text += WeekdayName(day.day);
        text += '\n';
        PeriodHeader(text);
        // A day holds no periods of its own, only a slice of report.periods: first 3 and count 2
        // mean entries 3 and 4.
        for (std::size_t i = day.first; i < day.first + day.count; ++i) {
            PeriodLine(text, report.periods[i]);
            // Flushed period by period, so that the buffer need not hold a whole long report. Text
            // appended after the last period is still in the buffer on return.
            out.Flush();
        }
        text += '\n';
        TotalsTable(text, day.totals);
    }
    // front() and back() need at least one day. The range names the first and last entries as they
    // stand, so it relies on the days being in date order.
    if (!report.days.empty()) {
        text += "\nAll days, ";
        AppendDay(text, report.days.front().day);
        text += " to ";
        AppendDay(text, report.days.back().day);
        text += '\n';
        TotalsTable(text, report.totals);
    }
    // Outside the test for days, so that a report without periods still tells of lines that were
    // not records.
    if (summary.brokenLines > 0) {
        text += "\nBroken lines (not records): " + std::to_string(summary.brokenLines) +
                ", listed on standard error.\n";
    }
    if (summary.unreadableJournals > 0) {
        text += "\nJournals that could not be read: " + std::to_string(summary.unreadableJournals) +
                ", named on standard error.\n";
    }
}

}  // namespace vokrin_journal
