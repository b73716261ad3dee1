// Every kind of worker of the panel at once, for ThreadSanitizer: fifty LEDs whose signals a
// plant thread toggles at 20 Hz, ten read-outs whose analog and range inputs change, the
// switches turned by mouse presses, and the universal and selector buttons pressed by mouse and
// by chords on the simulated keyboard. Afterwards the panel must show the plant's last state,
// every command write must have been whole and one a button can send, and closing the form must
// leave no worker behind.

#include <dirent.h>
#include <gtest/gtest.h>

#include <QPalette>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "panel_fixture.h"
#include "selector_plant.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/image_led.h"
#include "vokrin_u/select_button.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/thread_measure.h"
#include "vokrin_u/universal_button.h"
#include "vokrin_u/vocabulary.h"

VOKRIN_TEST_PANEL_APPLICATION();

namespace {

using namespace vokrin_test;
namespace vu = vokrin_u;
using std::chrono::milliseconds;

// --- The plant: the selector plant with universal buttons, LEDs and read-outs added ---

constexpr int kLeds = vu::LEDMAX;
constexpr int kReadOuts = vu::MEASUREMAX;
// LEDs 2s+1 (plain) and 2s+2 (negated) show signal s, an input or (every third) an output.
constexpr int kSignals = kLeds / 2;
constexpr int kFirstSignalNumber = 100;
const char kColours[] = {'R', 'G', 'Y'};  // LED i has kColours[(i - 1) % 3]

bool IsOutput(int signal) {
    return signal % 3 == 2;
}
// The bus variable of signal s.
std::string SignalVariable(int signal) {
    return (IsOutput(signal) ? "DO_" : "DI_") + std::to_string(kFirstSignalNumber + signal);
}
int SignalOf(int led) {
    return (led - 1) / 2;
}
bool Negated(int led) {
    return (led - 1) % 2 == 1;
}
vu::TLedColor ColourOf(int led) {
    return static_cast<vu::TLedColor>((led - 1) % 3);  // R, G, Y: the order of TLedColor
}

// Read-out I shows cement (odd I) or aggregate (even I) with I - 1 mod 4 decimals. The cement
// switch's positions select scales 6, 7, 6, 5; the aggregate switch's all select scale 1 but for
// position 11. Scales 6 and 1 have range inputs.
bool IsCement(int readOut) {
    return readOut % 2 == 1;
}
int Decimals(int readOut) {
    return (readOut - 1) % 4;
}
constexpr const char* kCementAnalog[] = {"AI_00", "AI_01", "AI_02"};  // scales 5, 6, 7
constexpr const char* kAggregateAnalog = "AI_03";                     // scale 1
constexpr const char* kCementRange = "DI_060";                        // scale 6
constexpr const char* kAggregateRange = "DI_061";                     // scale 1

// Universal buttons: start and stop the belt (B), lift the skip (S), open the mixer (M, which
// sends the aggregate switch's bin), close the aggregate bin (A).
constexpr const char* kUniversalCells =
    "[6-0]\r\nType=Start\r\nComponent=Belt\r\nHintName=BeltStart\r\n"
    "[7-0]\r\nType=Stop\r\nComponent=Belt\r\nHintName=BeltStop\r\n"
    "[8-0]\r\nType=LiftUp\r\nComponent=Skip\r\nHintName=SkipUp\r\n"
    "[9-0]\r\nType=Open\r\nComponent=Mixer\r\nHintName=MixerOpen\r\n"
    "[10-0]\r\nType=Close\r\nComponent=Aggregate\r\nHintName=AggregateClose\r\n"
    "[ListType]\r\nLiftUp=4\r\nLiftDown=5\r\nStart=6\r\nStop=7\r\nOpen=8\r\nClose=9\r\n"
    "[NumComponent]\r\nAggregate=1\r\nCement=2\r\nBelt=5\r\nSkip=6\r\nMixer=7\r\n"
    "[NumBin]\r\nBelt=1\r\nSkip=1\r\nMixer=1\r\n"
    "[KeyComponent]\r\nAggregate=A\r\nBelt=B\r\nSkip=S\r\nMixer=M\r\n";

std::string Layout() {
    std::ostringstream text;
    text << kSelectorCells << kUniversalCells;
    for (int i = 1; i <= kLeds; ++i) {
        text << "[LED" << i << "]\r\nColor=" << kColours[(i - 1) % 3]
             << "\r\nX=" << 10 + (i - 1) % 25 * 20 << "\r\nY=" << 400 + (i - 1) / 25 * 16
             << "\r\nSignal=" << (IsOutput(SignalOf(i)) ? "O_Lamp" : "I_Lamp") << SignalOf(i)
             << "\r\nNegation=" << (Negated(i) ? 1 : 0) << "\r\n";
    }
    for (int i = 1; i <= kReadOuts; ++i) {
        text << "[MEASURE" << i << "]\r\nX=" << (i - 1) % 5 * 110
             << "\r\nY=" << 120 + (i - 1) / 5 * 60
             << "\r\nAnalogSignal=" << (IsCement(i) ? "Cement" : "Aggregate")
             << "\r\nPrecision=" << Decimals(i) << "\r\n";
    }
    return text.str();
}

// `base` with `lines` added at the start of section `header`.
std::string AddToSection(std::string base, const std::string& header, const std::string& lines) {
    const std::size_t at = base.find(header + "\r\n");
    EXPECT_NE(at, std::string::npos) << header;
    return base.insert(at + header.size() + 2, lines);
}

std::string Base() {
    std::string inputs = "I_Scale6CEMlarge=60\r\nI_Scale1AGGlarge=61\r\n";
    std::string outputs;
    for (int s = 0; s < kSignals; ++s) {
        (IsOutput(s) ? outputs : inputs) += (IsOutput(s) ? "O_Lamp" : "I_Lamp") +
                                            std::to_string(s) + "=" +
                                            std::to_string(kFirstSignalNumber + s) + "\r\n";
    }
    std::string base = AddToSection(kSelectorBase, "[BinaryInput_Signals]", inputs);
    base = AddToSection(base, "[BinaryOutput_Signals]", outputs);
    return base +
           "[AnalogInput_Signals]\r\nCement_Scale5=0\r\nCement_Scale6=1\r\nCement_Scale7=2\r\n"
           "Aggregate_Scale1=3\r\n";
}

// Analog input n counts (raw - kOffset[n]) * kCoefficient[n]; cement scale 6 in its fine range
// divides that by Range / Range_Fine.
constexpr int kOffset[] = {0, 10, 0, 4};
constexpr double kCoefficient[] = {0.5, 0.5, 0.25, 0.5};
constexpr double kCementFineDivisor = 2000.0 / 200.0;

std::string Settings() {
    std::ostringstream coefficients;
    std::ostringstream offsets;
    for (std::size_t n = 0; n < std::size(kOffset); ++n) {
        coefficients << "Coefficient" << n << "=" << kCoefficient[n] << "\r\n";
        offsets << "Offset" << n << "=" << kOffset[n] << "\r\n";
    }
    return "[AnalogInput_Coefficients]\r\n" + coefficients.str() + "[AnalogInput_Offsets]\r\n" +
           offsets.str();
}
constexpr const char* kParameters =
    "[Cement_Scale6]\r\nRange=2000\r\nRange_Fine=200\r\n"
    "[Aggregate_Scale1]\r\nRange=2000\r\nRange_Fine=400\r\n";

// Whether a command write is one that some button of this plant can send. Cement silos 1 to 4
// feed bins 2, 3, 2, 1; aggregate silos feed bin 1, silo 11 none.
bool Sendable(const Command& c) {
    const auto in = [](int value, std::initializer_list<int> set) {
        return std::find(set.begin(), set.end(), value) != set.end();
    };
    switch (c.component) {
        case 0:
            return c.bin == 0 && c.silo == 0;
        case 1:  // silo open, plain or + 32, and the close button (11)
            return in(c.bin, {0, 1}) &&
                   ((c.silo >= 1 && c.silo <= 12) || (c.silo >= 33 && c.silo <= 44));
        case 2:  // silo open, plain or + 32; bin open (14); bin flush (10)
            return in(c.bin, {1, 2, 3}) && in(c.silo, {1, 2, 3, 4, 33, 34, 35, 36, 14, 10});
        case 5:
            return c.bin == 1 && in(c.silo, {0, 1});
        case 6:
            return c.bin == 1 && c.silo == 12;
        case 7:
            return in(c.bin, {0, 1}) && c.silo == 13;
        default:
            return false;
    }
}

// The threads of this process, by their ids.
std::set<std::string> ThreadIds() {
    std::set<std::string> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.') {
                ids.insert(entry->d_name);
            }
        }
        ::closedir(tasks);
    }
    return ids;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class IndicatorsConcurrency : public PanelTest {};

TEST_F(IndicatorsConcurrency, LedsReadOutsSwitchesAndButtonsAtOnce) {
    WriteFile(plant_ / "settings.ini", Settings());
    WriteFile(plant_.root() + "/set/parameters/parameters.ini", kParameters);
    // A first thread of the process's own makes the runtime start what it starts along with
    // one (ThreadSanitizer its background thread), so that the panel's threads alone are new.
    std::thread([] {}).join();
    const std::set<std::string> before = ThreadIds();
    Build(Layout(), Base());
    std::set<std::string> started;
    std::ranges::set_difference(ThreadIds(), before, std::inserter(started, started.end()));
    ASSERT_EQ(started.size(), vu::Workers.size()) << "every new thread is a worker of the panel";
    for (int i = 1; i <= kLeds; ++i) {
        ASSERT_NE(vu::TestLed[static_cast<std::size_t>(i)], nullptr) << "LED " << i;
    }
    for (int i = 1; i <= kReadOuts; ++i) {
        ASSERT_NE(vu::ThreadMeasure[static_cast<std::size_t>(i)], nullptr) << "read-out " << i;
    }
    vu::TSpeedButtonSwitch* cement = vu::Switch[3][5];
    vu::TSpeedButtonSwitch* aggregate = vu::Switch[0][0];
    ASSERT_NE(cement, nullptr);
    ASSERT_NE(aggregate, nullptr);

    std::atomic<bool> stop{false};
    // The plant, at 20 Hz: every signal, analog input and range input takes a new value.
    std::thread plant([&] {
        std::mt19937 random(11);
        while (!stop.load()) {
            for (int s = 0; s < kSignals; ++s) {
                watch_->SetVariable(SignalVariable(s), static_cast<std::int32_t>(random() % 3));
            }
            for (const char* analog :
                 {kCementAnalog[0], kCementAnalog[1], kCementAnalog[2], kAggregateAnalog}) {
                watch_->SetVariable(analog, static_cast<std::int32_t>(random() % 65536) - 32768);
            }
            watch_->SetVariable(kCementRange, static_cast<std::int32_t>(random() % 2));
            watch_->SetVariable(kAggregateRange, static_cast<std::int32_t>(random() % 2));
            std::this_thread::sleep_for(milliseconds(50));
        }
    });
    // The operator's keyboard: component keys, digits, arrows and the keypad, held and let go.
    const int codes[] = {kKeyA,
                         kKeyC,
                         kKeyX,
                         'B',
                         'S',
                         'M',
                         TopRow(1),
                         TopRow(3),
                         Keypad(0),
                         Keypad(1),
                         Keypad(2),
                         vu::UPARROWKEY,
                         vu::RIGHTARROWKEY,
                         vu::LEFTARROWKEY,
                         kDownArrow,
                         kBackslash,
                         kKeypadAdd};
    std::thread keys([&] {
        std::mt19937 random(7);
        while (!stop.load()) {
            watch_->SetKey(codes[random() % std::size(codes)], random() % 2 == 0);
            std::this_thread::sleep_for(milliseconds(random() % 40));
        }
        for (int code : codes) {
            watch_->SetKey(code, false);
        }
    });

    // The operator's mouse, meanwhile, in the GUI thread.
    platform::SpeedButton* buttons[] = {
        vu::SiloOpenButton[4][5],  vu::BinOpenButton[6][5],   vu::BinFlushButton[7][5],
        vu::SiloOpenButton[1][0],  vu::UniversalButton[6][0], vu::UniversalButton[7][0],
        vu::UniversalButton[8][0], vu::UniversalButton[9][0], vu::UniversalButton[10][0]};
    for (auto* button : buttons) {
        ASSERT_NE(button, nullptr);
    }
    const Qt::MouseButton mice[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    for (std::size_t n = 0; n < 90; ++n) {
        QTest::mouseClick(cement, mice[n % 3]);
        QTest::mouseClick(aggregate, mice[(n + 1) % 3]);
        QTest::mouseClick(buttons[n % std::size(buttons)],
                          n % 2 == 0 ? Qt::LeftButton : mice[n % 3]);
        Pause(milliseconds(20));
    }
    stop = true;
    keys.join();
    plant.join();
    Pause(kSettle);

    // The last state: the switches turned to cement 3 (scale 6) and aggregate 5 (scale 1),
    // cement in its fine range and aggregate in its large one.
    for (int n = 0; n < vu::TSpeedButtonSwitch::kMaxPole; ++n) {
        QTest::mouseClick(cement, Qt::LeftButton);
        QTest::mouseClick(aggregate, Qt::LeftButton);
    }
    for (int n = 0; n < 2; ++n) {
        QTest::mouseClick(cement, Qt::RightButton);
    }
    for (int n = 0; n < 4; ++n) {
        QTest::mouseClick(aggregate, Qt::RightButton);
    }
    ASSERT_EQ(cement->NumSwitch(), 3);
    ASSERT_EQ(aggregate->NumSwitch(), 5);
    const int raw[] = {1000, 1244, 2000, 1004};
    for (int n = 0; n < 3; ++n) {
        watch_->SetVariable(kCementAnalog[n], raw[n]);
    }
    watch_->SetVariable(kAggregateAnalog, raw[3]);
    watch_->SetVariable(kCementRange, 0);
    watch_->SetVariable(kAggregateRange, 1);

    // Two settled states one after the other, each LED lit in one and dark in the other, so
    // that no LED can pass by having stopped on the right picture.
    for (const bool firstState : {true, false}) {
        SCOPED_TRACE(firstState ? "first settled state" : "second settled state");
        std::vector<int> values(kSignals);
        for (int s = 0; s < kSignals; ++s) {
            const bool on = (s % 2 == 0) == firstState;
            values[static_cast<std::size_t>(s)] = on ? 1 + s % 3 : 0;  // any non-zero byte is on
            watch_->SetVariable(SignalVariable(s), values[static_cast<std::size_t>(s)]);
        }
        for (int i = 1; i <= kLeds; ++i) {
            const bool lit = (values[static_cast<std::size_t>(SignalOf(i))] != 0) != Negated(i);
            const QImage& expected =
                vu::LED_Bmp[static_cast<std::size_t>(ColourOf(i))][lit ? 1 : 0];
            const vu::TImageLed* led = vu::ImageLed[static_cast<std::size_t>(i)];
            EXPECT_TRUE(Wait([&] { return led->Picture() == expected; }))
                << "LED " << i << " not " << (lit ? "lit" : "dark");
        }
    }
    for (int i = 1; i <= kReadOuts; ++i) {
        const auto* readOut =
            static_cast<const vu::TThreadMeasure*>(vu::ThreadMeasure[static_cast<std::size_t>(i)]);
        const double value = IsCement(i)
                                 ? (raw[1] - kOffset[1]) * kCoefficient[1] / kCementFineDivisor
                                 : (raw[3] - kOffset[3]) * kCoefficient[3];
        const std::string text = Fixed(value, Decimals(i));
        const QColor colour = IsCement(i) ? QColor(0, 255, 0) : QColor(255, 0, 0);
        EXPECT_TRUE(Wait([&] {
            return readOut->Measure->text().toStdString() == text &&
                   readOut->Measure->palette().color(QPalette::WindowText) == colour;
        })) << "read-out "
            << i << " shows " << readOut->Measure->text().toStdString() << " instead of " << text
            << (IsCement(i) ? " in green" : " in red");
    }

    // Every write whole (Commands() fails the test otherwise), every one sendable, the mouse's
    // components all there, and everything released at the end.
    const std::vector<Command> commands = Commands();
    ASSERT_FALSE(commands.empty());
    std::set<int> components;
    for (const Command& c : commands) {
        EXPECT_TRUE(Sendable(c)) << c;
        components.insert(c.component);
    }
    EXPECT_EQ(components, (std::set<int>{0, 1, 2, 5, 6, 7}));
    EXPECT_EQ(commands.back(), (Command{0, 0, 0}));

    // Closing the form joins every worker: none of the threads the panel started is left, and
    // each read-out thread said it ended.
    CloseForm();
    std::set<std::string> left;
    std::ranges::set_intersection(ThreadIds(), started, std::inserter(left, left.end()));
    EXPECT_TRUE(left.empty()) << left.size() << " worker threads still run";
    EXPECT_TRUE(vu::Workers.empty());
    const auto log = Log();
    for (const char* component : {"Cement", "Aggregate"}) {
        EXPECT_EQ(
            std::count(log.begin(), log.end(), std::string("Measure ") + component + " Terminated"),
            kReadOuts / 2)
            << component;
    }
}

}  // namespace
