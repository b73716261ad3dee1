// Read-outs in the panel's own process: what they read from the configuration, and what their
// labels show (text and colour) for the raw values, offsets, coefficients and range inputs set
// on the test's plant bus, as the component's switch selects the scale.

#include "vokrin_u/thread_measure.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <tuple>

#include "panel_fixture.h"
#include "selector_plant.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/vocabulary.h"

VOKRIN_TEST_PANEL_APPLICATION();

namespace {

using namespace vokrin_test;
namespace vu = vokrin_u;

const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);

// The cement switch at 3-5 of the selector plant: position 4 selects scale 5, positions 1 and 3
// scale 6, position 2 scale 7. The aggregate switch at 0-0: every position scale 1, except 11,
// whose silo feeds no bin (scale 0).
struct ReadOutCase {
    const char* name;
    std::string measure;                           // the section MEASURE1 and more layout lines
    std::string base;                              // lines added to the base file's sections
    std::string settings;                          // the settings file
    std::string parameters;                        // the parameters file
    int position;                                  // of the cement switch
    std::vector<std::pair<std::string, int>> bus;  // plant values
    std::string text;
    QColor color;
    std::string scaleLabel;
    std::vector<std::string> lines;        // consecutive lines of the log
    std::vector<std::string> starts = {};  // and lines that begin so
    // At least this many division-by-zero lines: one per display, and the value, unchanged,
    // still displayed at every cycle.
    std::ptrdiff_t zeroDivisions = 0;
    // Whether the text is too wide for the label at its full size and is shown smaller.
    bool smaller = false;
};

std::ostream& operator<<(std::ostream& out, const ReadOutCase& c) {
    return out << c.name;
}

const std::string kCement = "[MEASURE1]\r\nX=300\r\nY=100\r\nAnalogSignal=Cement\r\n";
const std::string kScale5 = "[AnalogInput_Signals]\r\nCement_Scale5=3\r\n";
const std::string kHalf =
    "[AnalogInput_Coefficients]\r\nCoefficient3=0.5\r\n"
    "[AnalogInput_Offsets]\r\nOffset3=200\r\n";
// Scale 5's large-range input, added to the selector plant's own section of binary inputs.
const std::string kRangeInput = "I_Scale5CEMlarge=20\r\n";
const std::string kRanged = kRangeInput + kScale5;

// The selector plant's base file with `extra`: its lines before the first section go into the
// section of binary inputs, the sections after them at the end.
std::string SelectorBaseWith(const std::string& extra) {
    std::string base = kSelectorBase;
    const std::size_t firstSection = extra.find('[');
    base.insert(base.find("I_PC=12\r\n"), extra.substr(0, firstSection));
    if (firstSection != std::string::npos) {
        base += extra.substr(firstSection);
    }
    return base;
}

vu::TThreadMeasure* ThreadOf(std::size_t n) {
    return static_cast<vu::TThreadMeasure*>(vu::ThreadMeasure[n]);
}

// What is wrong with the pixels of `label`: empty when its text, drawn in its font and colour
// right-aligned in a label wider by far, has no pixel beyond the label's left edge, and the label
// shows exactly those pixels. A text that does not fit loses its left end (the sign first).
std::string CutProblem(QLabel& label) {
    const QImage shown = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
    constexpr int kSpare = 300;
    QImage whole(shown.width() + kSpare, shown.height(), QImage::Format_RGB32);
    whole.fill(Qt::black);
    {
        QPainter painter(&whole);
        painter.setFont(label.font());
        painter.setPen(label.palette().color(QPalette::WindowText));
        painter.drawText(whole.rect(), static_cast<int>(label.alignment()), label.text());
    }
    int beyond = 0;
    int ink = 0;
    int differ = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            const bool inked = (whole.pixel(x, y) & 0xFFFFFFu) != 0;
            if (x < kSpare) {
                beyond += inked ? 1 : 0;
                continue;
            }
            ink += inked ? 1 : 0;
            differ += whole.pixel(x, y) != shown.pixel(x - kSpare, y) ? 1 : 0;
        }
    }
    if (ink == 0) {
        return "\"" + label.text().toStdString() + "\" draws nothing";
    }
    if (beyond == 0 && differ == 0) {
        return {};
    }
    return "\"" + label.text().toStdString() + "\" at " + std::to_string(label.font().pixelSize()) +
           " px: " + std::to_string(beyond) + " of its pixels left of the label, " +
           std::to_string(differ) + " pixels of the label not the text's";
}

class ReadOut : public PanelTest, public ::testing::WithParamInterface<ReadOutCase> {
protected:
    static vu::TThreadMeasure* Thread(std::size_t n) { return ThreadOf(n); }
};

TEST_P(ReadOut, ShowsTheSwitchsScale) {
    const ReadOutCase& c = GetParam();
    WriteFile(plant_ / "settings.ini", c.settings);
    WriteFile(plant_.root() + "/set/parameters/parameters.ini", c.parameters);
    WriteFile(plant_ / "lang/cz/vokrin.cz", "[Dictionary]\r\nCement=Cement CZ\r\n");
    CommandWatch plant(bus_.name());
    for (const auto& [name, value] : c.bus) {
        plant.SetVariable(name, value);
    }
    Build(kSelectorLayout + "Water=3\r\n" + c.measure, SelectorBaseWith(c.base));
    vu::TThreadMeasure* readOut = Thread(1);
    ASSERT_NE(readOut, nullptr);
    vu::Switch[3][5]->ShowPosition(c.position);
    const QString text = QString::fromStdString(c.text);
    EXPECT_TRUE(Wait([&] { return readOut->Measure->text() == text; }))
        << readOut->Measure->text().toStdString();
    Pause(std::chrono::milliseconds(250));  // a few more displays change nothing
    EXPECT_EQ(readOut->Measure->text().toStdString(), c.text);
    EXPECT_EQ(readOut->Measure->palette().color(QPalette::WindowText), c.color);
    EXPECT_EQ(readOut->ScaleNum->text().toStdString(), c.scaleLabel);
    // The whole text is in the label, from its sign to its last decimal.
    EXPECT_EQ(CutProblem(*readOut->Measure), "");
    const int pixelSize = readOut->Measure->font().pixelSize();
    if (c.smaller) {
        EXPECT_LT(pixelSize, vu::TThreadMeasure::kValuePixels);
        EXPECT_GE(pixelSize, vu::TThreadMeasure::kSmallestValuePixels);
    } else {
        EXPECT_EQ(pixelSize, vu::TThreadMeasure::kValuePixels);
    }
    const auto log = Log();
    EXPECT_TRUE(HasRun(log, c.lines)) << Joined(log);
    // Only a precision below -1 is warned about.
    const auto warned = [](const std::string& line) {
        return line.starts_with("WARNING: Precision");
    };
    EXPECT_EQ(std::count_if(log.begin(), log.end(), warned),
              std::count_if(c.lines.begin(), c.lines.end(), warned))
        << Joined(log);
    const auto zeroDivisions =
        std::count(log.begin(), log.end(),
                   "ERROR: caught possible division by zero - this should not happen!");
    EXPECT_TRUE(c.zeroDivisions == 0 ? zeroDivisions == 0 : zeroDivisions >= c.zeroDivisions)
        << zeroDivisions << "\n"
        << Joined(log);
    for (const std::string& start : c.starts) {
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [&](const std::string& line) { return line.starts_with(start); }))
            << start << "\n"
            << Joined(log);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOut,
    ::testing::Values(
        ReadOutCase{
            "NoRangeInput",
            kCement + "Precision=1\r\n",
            kScale5,
            kHalf,
            "",
            4,
            {{"AI_03", 1000}},
            "400.0",
            kRed,
            "Cement CZ - 5",
            {"Cement 1 2        ThreadNum 1", "AnalogInput_Signal: Cement_Scale5  num:3",
             "AnalogInput_Signal_Coefficient: Cement_Scale5 = 0.5",
             "AnalogInput_Signal_Offset: Cement_Scale5 = 200", "SignalName: AI_03 Ident:1"}},
        ReadOutCase{"FineRange",
                    kCement + "Precision=1\r\n",
                    kRanged,
                    kHalf,
                    "[Cement_Scale5]\r\nRange=1000\r\nRange_Fine=100\r\n",
                    4,
                    {{"AI_03", 1000}, {"DI_020", 0}},
                    "40.0",
                    kGreen,
                    "Cement CZ - 5",
                    {"AnalogInput_Signal_Offset: Cement_Scale5 = 200", "LargeRange: DI_020 Ident:2",
                     "SignalName: AI_03 Ident:1"}},
        ReadOutCase{"LargeRange",
                    kCement + "Precision=1\r\n",
                    kRanged,
                    kHalf,
                    "[Cement_Scale5]\r\nRange=1000\r\nRange_Fine=100\r\n",
                    4,
                    {{"AI_03", 1000}, {"DI_020", 1}},
                    "400.0",
                    kRed,
                    "Cement CZ - 5",
                    {}},
        ReadOutCase{"FineRangeZero",
                    kCement + "Precision=1\r\n",
                    kRanged,
                    kHalf,
                    "[Cement_Scale5]\r\nRange=1000\r\nRange_Fine=0\r\n",
                    4,
                    {{"AI_03", 1000}},
                    "400.0",
                    kGreen,
                    "Cement CZ - 5",
                    {"WARNING: FineRange Cement 5 zero!"},
                    {},
                    3},
        ReadOutCase{"DecimalComma",
                    kCement + "Precision=1\r\n",
                    kScale5,
                    "[AnalogInput_Coefficients]\r\nCoefficient3=0,5\r\n",
                    "",
                    4,
                    {{"AI_03", 1000}},
                    "0.0",
                    kRed,
                    "Cement CZ - 5",
                    {"AnalogInput_Signal_Coefficient: Cement_Scale5 is incorrect <0,5>",
                     "AnalogInput_Signal_Offset: Cement_Scale5 = 0"}},
        ReadOutCase{"LowestRaw",
                    kCement + "Precision=3\r\n",
                    kScale5,
                    "[AnalogInput_Coefficients]\r\nCoefficient3=1\r\n",
                    "",
                    4,
                    {{"AI_03", -32768}},
                    "-32768.000",
                    kRed,
                    "Cement CZ - 5",
                    {},
                    {},
                    0,
                    true},
        ReadOutCase{"LowestOffset",
                    kCement,
                    kScale5,
                    "[AnalogInput_Coefficients]\r\nCoefficient3=1\r\n"
                    "[AnalogInput_Offsets]\r\nOffset3=-2147483648\r\n",
                    "",
                    4,
                    {{"AI_03", 32767}},
                    "2147516415",
                    kRed,
                    "Cement CZ - 5",
                    {},
                    {},
                    0,
                    true},
        // Texts too wide for the label at full size: shown whole, smaller, with their sign.
        ReadOutCase{"ShownSmaller",
                    kCement + "Precision=1\r\n",
                    kScale5,
                    "[AnalogInput_Coefficients]\r\nCoefficient3=0.5\r\n",
                    "",
                    4,
                    {{"AI_03", 32767}},
                    "16383.5",
                    kRed,
                    "Cement CZ - 5",
                    {},
                    {},
                    0,
                    true},
        ReadOutCase{"ShownSmallerWithItsSign",
                    kCement + "Precision=1\r\n",
                    kScale5,
                    "[AnalogInput_Coefficients]\r\nCoefficient3=0.1\r\n",
                    "",
                    4,
                    {{"AI_03", -32768}},
                    "-3276.8",
                    kRed,
                    "Cement CZ - 5",
                    {},
                    {},
                    0,
                    true},
        ReadOutCase{"PrecisionThreeShownSmaller",
                    kCement + "Precision=3\r\n",
                    kScale5,
                    "[AnalogInput_Coefficients]\r\nCoefficient3=1\r\n",
                    "",
                    4,
                    {{"AI_03", 12345}},
                    "12345.000",
                    kRed,
                    "Cement CZ - 5",
                    {},
                    {},
                    0,
                    true},
        ReadOutCase{"JustFitsAtFullSize",
                    kCement + "Precision=1\r\n",
                    kScale5,
                    "[AnalogInput_Coefficients]\r\nCoefficient3=0.1\r\n",
                    "",
                    4,
                    {{"AI_03", -3276}},
                    "-327.6",
                    kRed,
                    "Cement CZ - 5",
                    {}},
        // Too wide even at the smallest size: the overflow mark, in the read-out's colour.
        ReadOutCase{"OverflowMark",
                    kCement + "Precision=18\r\n",
                    kScale5,
                    "[AnalogInput_Coefficients]\r\nCoefficient3=1\r\n",
                    "",
                    4,
                    {{"AI_03", 32767}},
                    "######",
                    kRed,
                    "Cement CZ - 5",
                    {}},
        ReadOutCase{"OverflowMarkWithItsSign",
                    kCement + "Precision=18\r\n",
                    kRanged,
                    "[AnalogInput_Coefficients]\r\nCoefficient3=1\r\n",
                    "[Cement_Scale5]\r\nRange=1000\r\nRange_Fine=100\r\n",
                    4,
                    {{"AI_03", -32768}, {"DI_020", 0}},
                    "-#####",
                    kGreen,
                    "Cement CZ - 5",
                    {}},
        ReadOutCase{"NoDecimals",
                    kCement,
                    kScale5,
                    kHalf,
                    "",
                    4,
                    {{"AI_03", 1001}},
                    "400",
                    kRed,
                    "Cement CZ - 5",
                    {"Cement 0 2        ThreadNum 1"}},
        ReadOutCase{"PrecisionMinusOne",
                    kCement + "Precision=-1\r\n",
                    kScale5,
                    kHalf,
                    "",
                    4,
                    {{"AI_03", 1001}},
                    "400.50",
                    kRed,
                    "Cement CZ - 5",
                    {}},
        ReadOutCase{"PrecisionBelowMinusOne",
                    kCement + "Precision=-9\r\n",
                    kScale5,
                    kHalf,
                    "",
                    4,
                    {{"AI_03", 1001}},
                    "400",
                    kRed,
                    "Cement CZ - 5",
                    {"Cement -9 2        ThreadNum 1",
                     "WARNING: Precision -9 of Cement below -1, showing no decimals"}},
        // Scale 6 has its own input and coefficient; scale 7's input 16 is not one a scale
        // can have: it is named but never read, and the read-out keeps the last display.
        ReadOutCase{"TheSwitchPicksTheSlot",
                    kCement + "Precision=1\r\n",
                    "[AnalogInput_Signals]\r\nCement_Scale5=3\r\nCement_Scale6=15\r\n"
                    "Cement_Scale7=16\r\n",
                    "[AnalogInput_Coefficients]\r\nCoefficient3=0.5\r\nCoefficient15=2\r\n",
                    "",
                    1,
                    {{"AI_03", 1000}, {"AI_15", 7}},
                    "14.0",
                    kRed,
                    "Cement CZ - 6",
                    {"SignalName: AI_03 Ident:1", "SignalName: AI_15 Ident:2"},
                    {"AnalogInput_Signal: Cement_Scale6  num:15", "SignalName: AI_16 Ident:"}}),
    [](const auto& param) { return std::string(param.param.name); });

class ReadOutFollows : public PanelTest {};

// The range input alone decides the colour and the scaling: a flip with the raw value standing
// still must reach the label.
TEST_F(ReadOutFollows, TheRangeInputWhileTheRawValueStays) {
    WriteFile(plant_ / "settings.ini", kHalf);
    WriteFile(plant_.root() + "/set/parameters/parameters.ini",
              "[Cement_Scale5]\r\nRange=1000\r\nRange_Fine=100\r\n");
    CommandWatch plant(bus_.name());
    plant.SetVariable("AI_03", 1000);
    plant.SetVariable("DI_020", 0);
    Build(kSelectorLayout + kCement + "Precision=1\r\n", SelectorBaseWith(kRanged));
    vu::TThreadMeasure* readOut = ThreadOf(1);
    ASSERT_NE(readOut, nullptr);
    vu::Switch[3][5]->ShowPosition(4);  // scale 5
    const auto shows = [&](const char* text, const QColor& color) {
        return Wait([&] {
            return readOut->Measure->text() == text &&
                   readOut->Measure->palette().color(QPalette::WindowText) == color;
        });
    };
    EXPECT_TRUE(shows("40.0", kGreen)) << readOut->Measure->text().toStdString();
    for (const auto& [range, text, color] :
         {std::tuple{1, "400.0", kRed}, {0, "40.0", kGreen}, {1, "400.0", kRed}}) {
        plant.SetVariable("DI_020", range);
        EXPECT_TRUE(shows(text, color))
            << "range input " << range << ": " << readOut->Measure->text().toStdString();
    }
}

// A value too wide for the full size is shown smaller; the next one that fits is full size again.
TEST_F(ReadOutFollows, AValueThatFitsAgainIsShownAtFullSize) {
    WriteFile(plant_ / "settings.ini", "[AnalogInput_Coefficients]\r\nCoefficient3=0.5\r\n");
    CommandWatch plant(bus_.name());
    plant.SetVariable("AI_03", 32767);
    Build(kSelectorLayout + kCement + "Precision=1\r\n", SelectorBaseWith(kScale5));
    vu::TThreadMeasure* readOut = ThreadOf(1);
    ASSERT_NE(readOut, nullptr);
    vu::Switch[3][5]->ShowPosition(4);  // scale 5
    EXPECT_TRUE(Wait([&] { return readOut->Measure->text() == "16383.5"; }))
        << readOut->Measure->text().toStdString();
    EXPECT_LT(readOut->Measure->font().pixelSize(), vu::TThreadMeasure::kValuePixels);
    plant.SetVariable("AI_03", 1000);
    EXPECT_TRUE(Wait([&] { return readOut->Measure->text() == "500.0"; }))
        << readOut->Measure->text().toStdString();
    EXPECT_EQ(readOut->Measure->font().pixelSize(), vu::TThreadMeasure::kValuePixels);
}

class ReadOutStays : public PanelTest {};

TEST_F(ReadOutStays, WithoutAUsableScaleTheLastDisplayStays) {
    WriteFile(plant_ / "settings.ini",
              "[AnalogInput_Coefficients]\r\nCoefficient3=1\r\nCoefficient5=1\r\n"
              "Coefficient16=1\r\n");
    CommandWatch plant(bus_.name());
    plant.SetVariable("AI_03", 10);
    plant.SetVariable("AI_04", 20);
    plant.SetVariable("AI_05", 30);
    plant.SetVariable("AI_16", 40);
    Build(kSelectorLayout + "Water=3\r\n" +
              "[MEASURE2]\r\nAnalogSignal=Aggregate\r\n[MEASURE5]\r\nAnalogSignal=Water\r\n"
              "[MEASURE7]\r\nAnalogSignal=Cement\r\n",
          std::string(kSelectorBase) +
              "[AnalogInput_Signals]\r\nAggregate_Scale1=3\r\nWater_Scale1=4\r\n"
              "Cement_Scale6=5\r\nCement_Scale7=16\r\n");
    auto* aggregate = static_cast<vu::TThreadMeasure*>(vu::ThreadMeasure[2]);
    auto* water = static_cast<vu::TThreadMeasure*>(vu::ThreadMeasure[5]);
    ASSERT_NE(aggregate, nullptr);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(aggregate->Panel->geometry(), QRect(0, 0, 92, 54));
    EXPECT_EQ(aggregate->Measure->geometry(), QRect(4, 4, 80, 23));

    // Position 1, scale 1, from the start.
    EXPECT_TRUE(Wait([&] { return aggregate->Measure->text() == "10"; }));
    EXPECT_EQ(aggregate->ScaleNum->text(), "Aggregate - 1");
    vu::Switch[0][0]->ShowPosition(11);  // silo 11 feeds no bin: scale 0
    plant.SetVariable("AI_03", 99);
    Pause(std::chrono::milliseconds(350));
    EXPECT_EQ(aggregate->Measure->text(), "10");
    vu::Switch[0][0]->ShowPosition(2);
    EXPECT_TRUE(Wait([&] { return aggregate->Measure->text() == "99"; }));

    // Cement's scale 7 has input 16, which no scale can have: it is never read.
    auto* cement = static_cast<vu::TThreadMeasure*>(vu::ThreadMeasure[7]);
    ASSERT_NE(cement, nullptr);
    vu::Switch[3][5]->ShowPosition(1);  // scale 6
    EXPECT_TRUE(Wait([&] { return cement->Measure->text() == "30"; }));
    vu::Switch[3][5]->ShowPosition(2);  // scale 7
    Pause(std::chrono::milliseconds(350));
    EXPECT_EQ(cement->Measure->text(), "30");
    EXPECT_EQ(cement->ScaleNum->text(), "Cement - 6");

    // Water has no switch: its read-out is never displayed.
    EXPECT_EQ(water->Measure->text(), "-0.000");
    EXPECT_EQ(water->Measure->palette().color(QPalette::WindowText), kRed);
    EXPECT_EQ(water->ScaleNum->text(), "");

    CloseForm();
    const auto log = Log();
    EXPECT_TRUE(HasRun(log, {"Measure Aggregate Terminated"})) << Joined(log);
    EXPECT_TRUE(HasRun(log, {"Measure Water Terminated"})) << Joined(log);
}

}  // namespace
