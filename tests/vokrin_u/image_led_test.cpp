// LEDs in the panel's own process, driven through the test's plant bus: the look-up of their
// signal, their log lines, the initial state, negation and what a change of the signal shows.

#include "vokrin_u/image_led.h"

#include <gtest/gtest.h>

#include "panel_fixture.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/vocabulary.h"

VOKRIN_TEST_PANEL_APPLICATION();

namespace {

using namespace vokrin_test;
namespace vu = vokrin_u;

const std::string kLongName = "I_" + std::string(38, 'L');  // 40 characters, not in the base file

const std::string kLedLayout =
    std::string(kEmptyLayout) +
    "[LED1]\r\nColor=G\r\nX=10\r\nY=20\r\nSignal=I_Belt\r\n"
    "[LED2]\r\nColor=red\r\nX=30\r\nY=20\r\nSignal=I_Belt\r\nNegation=1\r\n"
    "[LED3]\r\nColor=y\r\nSignal=I_Minus\r\nNegation=-3\r\n"
    "[LED4]\r\nColor=G\r\nSignal=I_Spare\r\nNegation=1\r\n"
    "[LED5]\r\nColor=G\r\nSignal=O_Gate\r\n"
    "[LED6]\r\nColor=G\r\nSignal=i_Belt\r\n"
    "[LED7]\r\nColor=G\r\n"
    "[LED8]\r\nColor=R\r\nSignal=" +
    kLongName +
    "\r\n"
    "[LED9]\r\nColor=R\r\nSignal=I_Big\r\n"
    "[LED10]\r\nColor=R\r\nX=-5\r\nY=2147483647\r\nSignal=I_Text\r\n"
    "[LED50]\r\nColor=Y\r\nX=600\r\nY=400\r\nSignal=O_Gate\r\nNegation=1\r\n";

const std::string kLedBase =
    "[BinaryInput_Signals]\r\nI_Belt=7\r\nI_Minus=-7\r\nI_Spare=255\r\nI_Big=1234\r\n"
    "I_Text=seven\r\n"
    "[BinaryOutput_Signals]\r\nO_Gate=12\r\n";

std::string Padded(const std::string& name) {
    return name.size() < 32 ? name + std::string(32 - name.size(), ' ') : name;
}

class Leds : public PanelTest {
protected:
    void SetUp() override { Build(kLedLayout, kLedBase); }

    static vu::TImageLed* Led(int n) { return vu::ImageLed[static_cast<std::size_t>(n)]; }
    static const QImage& Picture(vu::TLedColor color, int lit) {
        return vu::LED_Bmp[static_cast<std::size_t>(color)][static_cast<std::size_t>(lit)];
    }
    // Waits until LED `n` shows `expected`.
    bool Shows(int n, const QImage& expected) {
        return Wait([&] { return Led(n)->Picture() == expected; });
    }
};

TEST_F(Leds, LookUpByFirstLetterGivesTheLogLinesAndThreads) {
    struct Row {
        int n;
        std::string line;
        bool polled;  // has a thread
    };
    const Row rows[] = {
        {1, " LED1   " + Padded("I_Belt") + "  DI_007", true},
        {2, " LED2   " + Padded("I_Belt") + "  DI_007", true},
        {3, " LED3   " + Padded("I_Minus") + "  DI_007", true},  // a negative number: its magnitude
        {4, " LED4   " + Padded("I_Spare") + "  not found", false},
        {5, " LED5   " + Padded("O_Gate") + "  DO_012", true},
        {6, " LED6   " + Padded("i_Belt") + "  ", true},  // no look-up: found, no name
        {7, " LED7   " + Padded("") + "  ", true},
        {8, " LED8   " + kLongName + "  not found", false},  // logged unchanged
        {9, " LED9   " + Padded("I_Big") + "  DI_1234", true},
        {10, " LED10   " + Padded("I_Text") + "  not found", false},  // not a number
        {50, " LED50   " + Padded("O_Gate") + "  DO_012", true},
    };
    std::vector<std::string> expected = {"{LEDS}"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        expected.push_back(row.line);
        ASSERT_NE(Led(row.n), nullptr);
        EXPECT_EQ(vu::TestLed[static_cast<std::size_t>(row.n)] != nullptr, row.polled);
        EXPECT_EQ(Led(row.n)->parentWidget(), form_.get());
        EXPECT_TRUE(Led(row.n)->isVisible());
    }
    expected.push_back("{MEASURE}");
    const auto log = Log();
    EXPECT_TRUE(HasRun(log, expected)) << Joined(log);
    EXPECT_EQ(vu::ImageLed[11], nullptr);
    EXPECT_EQ(Led(1)->geometry(), QRect(10, 20, 8, 8));
    EXPECT_EQ(Led(10)->geometry(), QRect(-5, 32767, 8, 8));
}

TEST_F(Leds, ShowTheSignalFromTheStartAndFollowItsChanges) {
    // Before any change: the signals read 0. A negated LED is lit at once, a plain one dark; an
    // LED whose signal was not found stays dark whatever its negation.
    EXPECT_EQ(Led(1)->Picture(), Picture(vu::LED_GREEN, 0));
    EXPECT_EQ(Led(2)->Picture(), Picture(vu::LED_RED, 1));
    EXPECT_EQ(Led(3)->Picture(), Picture(vu::LED_YELLOW, 1));
    EXPECT_EQ(Led(4)->Picture(), Picture(vu::LED_GREEN, 0));
    EXPECT_EQ(Led(50)->Picture(), Picture(vu::LED_YELLOW, 1));

    struct Step {
        const char* signal;
        int value;
        int n;
        const QImage& shown;
    };
    const Step steps[] = {
        {"DI_007", 1, 1, Picture(vu::LED_GREEN, 1)},
        {"DI_007", 1, 2, Picture(vu::LED_RED, 0)},
        {"DI_007", 1, 3, Picture(vu::LED_YELLOW, 0)},
        {"DI_007", 200, 1, Picture(vu::LED_GREEN, 1)},  // another non-zero byte: still on
        {"DI_007", 200, 2, Picture(vu::LED_RED, 0)},
        {"DO_012", 1, 5, Picture(vu::LED_GREEN, 1)},
        {"DO_012", 1, 50, Picture(vu::LED_YELLOW, 0)},
        {"DI_007", 0, 1, Picture(vu::LED_GREEN, 0)},
        {"DI_007", 0, 2, Picture(vu::LED_RED, 1)},
        {"DI_1234", 255, 9, Picture(vu::LED_RED, 1)},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.signal) + " = " + std::to_string(step.value) + ", LED" +
                     std::to_string(step.n));
        watch_->SetVariable(step.signal, step.value);
        EXPECT_TRUE(Shows(step.n, step.shown));
    }
    EXPECT_EQ(Led(4)->Picture(), Picture(vu::LED_GREEN, 0));
}

class LedStart : public PanelTest {};

TEST_F(LedStart, TheStateAtCreationShowsBeforeTheThreadRuns) {
    CommandWatch(bus_.name()).SetVariable("DI_007", 1);
    Build(kLedLayout, kLedBase);
    // No event has been served yet: what shows was set during the construction itself.
    EXPECT_EQ(vu::ImageLed[1]->Picture(), vu::LED_Bmp[vu::LED_GREEN][1]);
    EXPECT_EQ(vu::ImageLed[2]->Picture(), vu::LED_Bmp[vu::LED_RED][0]);
}

TEST_F(Leds, ShutdownStopsEveryThreadAndLogsIt) {
    CloseForm();
    const auto log = Log();
    for (const int n : {1, 2, 3, 5, 6, 7, 9, 50}) {
        EXPECT_TRUE(HasRun(log, {" TestLED[" + std::to_string(n) + "].Terminate"})) << n;
    }
    for (const int n : {4, 8, 10}) {
        EXPECT_FALSE(HasRun(log, {" TestLED[" + std::to_string(n) + "].Terminate"})) << n;
    }
}

}  // namespace
