#include "vokrin_journal/svg_timeline.h"

#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>
#include <cstdint>
#include <map>
#include <set>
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
using vokrin_test::ReadFile;
using vokrin_test::TempDir;
using vokrin_test::WriteFile;

struct Bar {
    std::set<std::string> classes;
    std::string reason;
    std::string endedBy;
    std::string fill;
    std::string day;  // of the row it is in
    std::string title;
    std::string start;  // data-start
    std::string end;    // data-end
    std::string x;
    std::string width;
};

// The period bars of an SVG document, read with a conforming XML parser; fails the test when the
// document is not well-formed.
std::vector<Bar> ReadBars(const std::string& svg, std::size_t* rows) {
    QXmlStreamReader xml(QByteArray::fromStdString(svg));
    std::vector<Bar> bars;
    std::string day;
    *rows = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        const auto attribute = [&xml](const char* name) {
            return xml.attributes().value(QString::fromLatin1(name)).toString().toStdString();
        };
        if (xml.name() == QStringLiteral("g") && attribute("class") == "day") {
            day = attribute("data-day");
            ++*rows;
        }
        if (xml.name() != QStringLiteral("rect")) {
            continue;
        }
        const QStringList classes =
            xml.attributes().value(QStringLiteral("class")).toString().split(QChar(' '));
        if (!classes.contains(QStringLiteral("period"))) {
            continue;
        }
        Bar bar;
        for (const QString& c : classes) {
            bar.classes.insert(c.toStdString());
        }
        bar.reason = attribute("data-reason");
        bar.endedBy = attribute("data-ended-by");
        bar.fill = attribute("fill");
        bar.day = day;
        bar.start = attribute("data-start");
        bar.end = attribute("data-end");
        bar.x = attribute("x");
        bar.width = attribute("width");
        bar.title = xml.readElementText(QXmlStreamReader::IncludeChildElements).toStdString();
        bars.push_back(bar);
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return bars;
}

class SvgTimeline : public vokrin_journal_test::StationZone {};

TEST_F(SvgTimeline, DrawsABarPerPeriodInItsDaysRow) {
    // Every character a note can hold that XML 1.0 forbids or that means markup.
    std::string hostile = "<b>&amp; \"q\" 'a' ]]> <!--";
    for (char c = 1; c < 0x20; ++c) {
        hostile += c;
    }
    hostile += "\x7f \xc2\x85 \xef\xbf\xbe \xef\xbf\xbf";
    TempDir dir;
    WriteFile(dir / "j.jsons", Journal({
                                   Record(At(0, 7, 0), "unhide"),
                                   Failure(At(0, 7, 1), hostile),
                                   Success(At(0, 7, 2), "cement", hostile),
                                   Record(At(0, 7, 30), "hide"),
                                   Record(At(0, 9, 0), "unhide"),
                                   Success(At(0, 9, 1), "cement", ""),
                                   Record(At(0, 9, 10), "hide"),
                                   Record(At(0, 23, 0), "unhide"),
                                   Success(At(0, 23, 1), "<other & \"x\">", ""),
                                   Record(At(1, 1, 0), "hide"),
                                   Record(At(2, 6, 0), "unhide"),
                                   Record(At(2, 6, 5), "finalization"),
                                   Record(At(2, 8, 0), "unhide"),
                                   Success(At(2, 8, 0, 10), "water", ""),
                               }));
    const auto run = RunTool({"--svg", dir / "t.svg", dir / "j.jsons"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("2023-11-16"), std::string::npos) << "the text report still comes";

    std::size_t rows = 0;
    const std::vector<Bar> bars = ReadBars(ReadFile(dir / "t.svg"), &rows);
    EXPECT_EQ(rows, 2u);
    ASSERT_EQ(bars.size(), 5u);
    const struct {
        const char* day;
        const char* reason;
        const char* endedBy;
        bool continues;
    } expected[] = {
        {"2023-11-14", "cement", "hide", false},
        {"2023-11-14", "cement", "hide", false},
        {"2023-11-14", R"(<other & \"x\">)", "hide", true},
        {"2023-11-16", "", "shutdown", false},
        {"2023-11-16", "water", "open", false},
    };
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].day, expected[i].day) << i;
        EXPECT_EQ(bars[i].reason, expected[i].reason) << i;
        EXPECT_EQ(bars[i].endedBy, expected[i].endedBy) << i;
        EXPECT_EQ(bars[i].classes.count("continues"), expected[i].continues ? 1u : 0u) << i;
    }
    EXPECT_EQ(bars[4].classes.count("open"), 1u);
    // The hostile note is in the tooltip, visible and escaped.
    EXPECT_NE(bars[0].title.find(R"(<b>&amp; \"q\" 'a' ]]> <!--\u0001\u0002)"), std::string::npos)
        << bars[0].title;
    // One colour per reason.
    EXPECT_EQ(bars[0].fill, bars[1].fill);
    const std::set<std::string> fills = {bars[0].fill, bars[2].fill, bars[3].fill, bars[4].fill};
    EXPECT_EQ(fills.size(), 4u);
    Period cement;
    cement.reasonAccepted = true;
    cement.reason = "cement";
    EXPECT_EQ(bars[0].fill, ReasonColour(ReasonOf(cement)));
}

// A row is read as a clock: a bar starts and ends at the times of day the clock read, also on
// the days it changes; a period past midnight runs to 24:00. 90 s a pixel, the row from x 140.
TEST_F(SvgTimeline, PlacesBarsByTheClock) {
    constexpr std::int64_t kMar26Utc = 1679788800;  // 2023-03-26 00:00:00 UTC, 01:00 winter time
    constexpr std::int64_t kOct29Utc = 1698537600;  // 2023-10-29 00:00:00 UTC, 02:00 summer time
    const struct {
        std::int64_t start;
        std::int64_t end;  // equal to start: no end, the period is open
        const char* x;
        const char* width;
        bool continues;
        const char* dataStart;
        const char* dataEnd;
    } cases[] = {
        // Summer time begins: 1.5 hours from 01:30 to 04:00.
        {kMar26Utc + 1800, kMar26Utc + 7200, "200", "100", false, "2023-03-26 01:30:00+01:00",
         "2023-03-26 04:00:00+02:00"},
        // Summer time ends: 3.5 hours from 01:30 to 04:00.
        {kOct29Utc - 1800, kOct29Utc + 10800, "200", "100", false, "2023-10-29 01:30:00+02:00",
         "2023-10-29 04:00:00+01:00"},
        // From 02:50 summer time to 02:10 winter time: the end reads earlier, the bar is the
        // shortest.
        {kOct29Utc + 3000, kOct29Utc + 4200, "253.3", "2", false, "2023-10-29 02:50:00+02:00",
         "2023-10-29 02:10:00+01:00"},
        {At(0, 7, 0, 45), At(0, 8, 0), "420.5", "39.5", false, "2023-11-14 07:00:45+01:00",
         "2023-11-14 08:00:00+01:00"},
        {At(1, 23, 0), At(2, 1, 0), "1060", "40", true, "2023-11-15 23:00:00+01:00",
         "2023-11-16 01:00:00+01:00"},
        // The clock set back past midnight: the end lies on the day before.
        {At(3, 0, 30), At(2, 23, 0), "160", "2", false, "2023-11-17 00:30:00+01:00",
         "2023-11-16 23:00:00+01:00"},
        {At(4, 12, 0), At(4, 12, 0), "620", "2", false, "2023-11-18 12:00:00+01:00", ""},
    };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        lines.push_back(Record(c.start, "unhide"));
        if (c.end != c.start) {
            lines.push_back(Record(c.end, "hide"));
        }
    }
    TempDir dir;
    WriteFile(dir / "j.jsons", Journal(lines));
    const auto run = RunTool({"--svg", dir / "t.svg", dir / "j.jsons"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::size_t rows = 0;
    const std::vector<Bar> bars = ReadBars(ReadFile(dir / "t.svg"), &rows);
    ASSERT_EQ(bars.size(), std::size(cases));
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(bars[i].x, cases[i].x) << cases[i].dataStart;
        EXPECT_EQ(bars[i].width, cases[i].width) << cases[i].dataStart;
        EXPECT_EQ(bars[i].classes.count("continues"), cases[i].continues ? 1u : 0u)
            << cases[i].dataStart;
        EXPECT_EQ(bars[i].start, cases[i].dataStart);
        EXPECT_EQ(bars[i].end, cases[i].dataEnd);
    }
}

}  // namespace
}  // namespace vokrin_journal
