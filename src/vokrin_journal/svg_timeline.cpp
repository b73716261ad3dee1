/*
 * Draws a report as an SVG chart with one row per day and the clock time from 0 to 24 across.
 * WriteSvgTimeline computes the height from the number of days, then appends the hour grid, the
 * rows with a Bar for each period, and the Legend, all to the output's buffer. Bars and legend
 * both take their colours from ReasonColour, so they agree. Full pieces are flushed between bars;
 * the tail stays in the buffer, so a caller writing to a stream must call Finish afterwards.
 */
#include "vokrin_journal/svg_timeline.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "vokrin_journal/display_text.h"

namespace vokrin_journal {
namespace {

// Geometry, in pixels unless said otherwise; x positions and widths are computed in tenths.
constexpr std::int64_t kMargin = 10;
constexpr std::int64_t kLabelWidth = 130;
constexpr std::int64_t kSecondsPerTenth = 9;  // a pixel is 90 s: the day is 960 px wide
constexpr std::int64_t kDayWidth = 86400 / (kSecondsPerTenth * 10);
constexpr std::int64_t kMinBarTenths = 20;
constexpr std::int64_t kTop = 50;  // the first row
constexpr std::int64_t kRowHeight = 24;
constexpr std::int64_t kBarHeight = 16;
constexpr std::int64_t kLegendItemWidth = 130;
constexpr std::int64_t kLegendColumns = 8;
constexpr std::int64_t kChartLeft = kMargin + kLabelWidth;
// The chart runs from x 140 to 1100, and the image is 1120 wide.
constexpr std::int64_t kWidth = kChartLeft + kDayWidth + 2 * kMargin;

// In the order of kKnownReasons.
constexpr const char* kKnownColours[] = {
    "#b07d2b",  // aggregate: sand
    "#6b7b8c",  // cement: slate
    "#8e44ad",  // admixture: purple
    "#2e86de",  // water: blue
    "#27ae60",  // preparation: green
    "#16a085",  // cleaning: teal
    "#f1c40f",  // pause: yellow
    "#e67e22",  // other: orange
    "#c0392b",  // unknown: red
};
// ReasonColour indexes the colours by a reason's place in kKnownReasons, so a reason added without
// a colour stops the build. A changed order is not caught.
static_assert(std::size(kKnownColours) == std::size(kKnownReasons));
constexpr const char* kOtherTextColour = "#34495e";
constexpr const char* kNoReasonColour = "#bdc3c7";

// Writes 3805 as 380.5 and 3800 as 380. Working on integers keeps the decimal point independent of
// the locale; a negative value would not give a valid digit.
void AppendTenths(std::string& out, std::int64_t tenths) {
    out += std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        out += '.';
        out += static_cast<char>('0' + tenths % 10);
    }
}

// Journal text for an attribute or a title: visible as in the text report, then XML-safe.
void AppendJournalText(std::string& out, std::string_view text) {
    // The XML step comes last so that whatever the visible form puts in is escaped too.
    std::string visible;
    AppendTerminalText(visible, text);
    AppendXmlText(out, visible);
}

// Where the clock time of day `time` lies on a row, in tenths of a pixel.
std::int64_t XOf(const platform::LocalDateTime& time) {
    // 06:00:00 is second 21600, which gives 1400 + 2400 = 3800 tenths, or 380 px. Division drops
    // the remainder, so times within the same 9 seconds share a position.
    const std::int64_t secondOfDay =
        std::int64_t{time.hour} * 3600 + time.minute * 60 + time.second;
    return kChartLeft * 10 + secondOfDay / kSecondsPerTenth;
}

void Bar(std::string& out, const ReportPeriod& entry, std::int64_t row) {
    const Period& period = *entry.period;
    const bool open = period.endedBy == EndedBy::Open;
    const bool setBack = period.end < period.start;
    // An end at exactly midnight already belongs to the next day, so the bar runs to the right
    // edge; XOf would place that end at the left edge. The following day's row shows nothing of
    // the period.
    const bool continues = !open && !setBack && DayOf(entry.end) != entry.day;
    const ReasonKey reason = ReasonOf(period);
    const std::int64_t x = XOf(entry.start);
    const std::int64_t dayEnd = (kChartLeft + kDayWidth) * 10;
    // The end is placed by the clock, like the start: on a day when the clock changes, the
    // seconds elapsed would put it an hour off the scale the row is read by.
    std::int64_t endX = x;
    if (continues) {
        endX = dayEnd;
    } else if (!open && !setBack) {
        endX = XOf(entry.end);
    }
    // The minimum of 2 px keeps short, open and set-back periods visible. It also covers a clock
    // put back within the day: from 02:50 to a later 02:10, endX - x is negative. The outer limit
    // stops the bar at the day's edge: a start at 23:59:51 has x 10999 against 11000, so its width
    // is one tenth.
    const std::int64_t width = std::min(std::max(endX - x, kMinBarTenths), dayEnd - x);
    out += "<rect class=\"period";
    out += open ? " open" : "";
    out += continues ? " continues" : "";
    out += "\" data-reason=\"";
    AppendJournalText(out, reason.Text());
    out += "\" data-ended-by=\"";
    out += EndedByName(period.endedBy);
    out += "\" data-start=\"";
    AppendDateTimeWithOffset(out, entry.start);
    out += "\" data-end=\"";
    if (!open) {
        AppendDateTimeWithOffset(out, entry.end);
    }
    out += "\" x=\"";
    AppendTenths(out, x);
    out += "\" y=\"" + std::to_string(kTop + row * kRowHeight + (kRowHeight - kBarHeight) / 2);
    out += "\" width=\"";
    // A rect of width 0 is not drawn, so at least a tenth is written.
    AppendTenths(out, std::max<std::int64_t>(width, 1));
    out += "\" height=\"" + std::to_string(kBarHeight) + "\" fill=\"";
    out += ReasonColour(reason);
    out += open ? "\" stroke=\"#000000\" stroke-dasharray=\"3 2\">" : "\">";
    out += "<title>";
    AppendDateTime(out, entry.start);
    if (open) {
        out += ", open";
    } else {
        out += " to ";
        AppendDateTime(out, entry.end);
        out += " (";
        AppendDuration(out, period.Duration());
        out += ", ";
        out += EndedByName(period.endedBy);
        out += ')';
    }
    out += ": ";
    if (reason.None()) {
        out += "no reason";
    } else {
        AppendJournalText(out, reason.Text());
    }
    if (period.reasonAccepted && !period.note.empty()) {
        std::string quoted;
        // Quoting goes before escaping, so that what it adds passes through the XML step as well.
        AppendQuoted(quoted, period.note);
        out += ' ';
        AppendXmlText(out, quoted);
    }
    if (period.failedAttempts > 0) {
        out += "; failed attempts: " + std::to_string(period.failedAttempts);
    }
    out += "</title></rect>\n";
}

void Legend(std::string& out, const Report& report, std::int64_t top) {
    struct Item {
        ReasonKey key;
        const char* label;
    };
    std::vector<Item> items;
    for (int i = 0; i < static_cast<int>(std::size(kKnownReasons)); ++i) {
        items.push_back({{i, {}}, kKnownReasons[i]});
    }
    const bool otherTexts =
        std::any_of(report.totals.begin(), report.totals.end(), [](const auto& total) {
            return !total.first.None() &&
                   total.first.rank >= static_cast<int>(std::size(kKnownReasons));
        });
    if (otherTexts) {
        // The text "?" only fills the key: ReasonColour goes by the rank, and one entry stands for
        // all such texts.
        items.push_back({{static_cast<int>(std::size(kKnownReasons)), "?"}, "another text"});
    }
    items.push_back({{static_cast<int>(std::size(kKnownReasons)) + 1, {}}, "no reason"});
    out += "<g class=\"legend\">\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        // There are 10 or 11 items, so they take two lines: index 8 starts the second at column 0.
        // WriteSvgTimeline reserves height for exactly two, so more than 16 items would need more
        // room.
        const auto column = static_cast<std::int64_t>(i) % kLegendColumns;
        const auto line = static_cast<std::int64_t>(i) / kLegendColumns;
        const std::int64_t x = kChartLeft + column * kLegendItemWidth;
        const std::int64_t y = top + line * 20;
        out += "<rect class=\"swatch\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" width=\"12\" height=\"12\" fill=\"";
        out += ReasonColour(items[i].key);
        out +=
            "\"/><text x=\"" + std::to_string(x + 18) + "\" y=\"" + std::to_string(y + 11) + "\">";
        out += items[i].label;
        out += "</text>\n";
    }
    out += "</g>\n";
}

}  // namespace

const char* ReasonColour(const ReasonKey& reason) {
    // Tested first, because the rank for no reason also lies past the colour table and would
    // otherwise get the colour for other texts.
    if (reason.None()) {
        return kNoReasonColour;
    }
    if (reason.rank >= 0 && reason.rank < static_cast<int>(std::size(kKnownColours))) {
        return kKnownColours[reason.rank];
    }
    return kOtherTextColour;
}

void WriteSvgTimeline(const Report& report, ReportOutput& out) {
    const auto rows = static_cast<std::int64_t>(report.days.size());
    // With 3 days the legend starts at 50 + 72 + 20 = 142 and the height is 192. With no days the
    // grid and legend are still drawn, at a height of 120.
    const std::int64_t legendTop = kTop + rows * kRowHeight + 20;
    const std::int64_t height = legendTop + 2 * 20 + kMargin;
    // This reference is used across the flushes below; it stays valid because the output clears
    // its string in place.
    std::string& svg = out.Buffer();
    const std::string width = std::to_string(kWidth);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + width + " " + std::to_string(height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>Manual operation by day, local time</title>\n";
    svg += "<rect class=\"background\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    for (std::int64_t hour = 0; hour <= 24; hour += 2) {
        // An hour is 40 px, so hour 6 falls at 380, just where XOf puts 06:00. The loop includes
        // 24 to draw the right edge.
        const std::string x = std::to_string(kChartLeft + hour * kDayWidth / 24);
        svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(kTop - 6) + "\" x2=\"" + x +
               "\" y2=\"" + std::to_string(kTop + rows * kRowHeight) +
               "\" stroke=\"#dddddd\"/><text x=\"" + x + "\" y=\"" + std::to_string(kTop - 10) +
               "\" text-anchor=\"middle\">" + std::to_string(hour) + "</text>\n";
    }
    for (std::int64_t row = 0; row < rows; ++row) {
        const ReportDay& day = report.days[static_cast<std::size_t>(row)];
        const std::int64_t y = kTop + row * kRowHeight;
        svg += "<g class=\"day\" data-day=\"";
        AppendDay(svg, day.day);
        svg += "\">\n<text x=\"" + std::to_string(kMargin) + "\" y=\"" +
               std::to_string(y + kRowHeight / 2 + 4) + "\">";
        AppendDay(svg, day.day);
        svg += ' ';
        svg += std::string_view(WeekdayName(day.day)).substr(0, 3);
        svg += "</text>\n";
        for (std::size_t i = day.first; i < day.first + day.count; ++i) {
            Bar(svg, report.periods[i], row);
            // Flushing after each bar, not each day, keeps memory bounded even when one day holds
            // very many periods.
            out.Flush();
        }
        svg += "</g>\n";
    }
    Legend(svg, report, legendTop);
    svg += "</svg>\n";
}

}  // namespace vokrin_journal
