#include "vokrin_journal/svg_timeline.h"

#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>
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

}  // namespace
}  // namespace vokrin_journal
