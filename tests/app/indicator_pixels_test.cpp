// The LEDs and the read-out as the operator sees them: the real program on a virtual X server of
// the test's own (Xvfb), the plant signals set on the test's plant bus, the switch turned with
// real mouse clicks (xdotool), and the window's pixels read back from the X server.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plant_fixture.h"
#include "test_support.h"
#include "virtual_display.h"
#include "x_connection.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

// --- Reading the window back ---

// The window's pixels from its top-left corner, `width` x `height`, as the X server holds them; a
// null image when they cannot be read.
QImage WindowImage(XConnection& screen, xcb_window_t window, int width, int height) {
    const std::vector<std::uint32_t> pixels = screen.Pixels(window, 0, 0, width, height);
    if (pixels.empty()) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, pixels[static_cast<std::size_t>(y * width + x)]);
        }
    }
    return image;
}

// --- The plant ---

constexpr int kWidth = 630;
constexpr int kHeight = 449;

// The plant picture: every pixel of its own colour, so that a pixel let through from it shows
// where it came from.
QRgb PicturePixel(int x, int y) {
    return qRgb(x % 256, y % 256, 0x40 + x / 256 * 0x40 + y / 256 * 0x20);
}

struct Led {
    const char* section;
    const char* color;  // the layout's "Color"
    int x, y;
    const char* signal;
    bool negated;
    QRgb dark, lit;
};

const Led kLeds[] = {
    {"LED1", "G", 300, 40, "I_Running", false, qRgb(0x00, 0x60, 0x00), qRgb(0x60, 0xE0, 0x00)},
    {"LED2", "R", 320, 40, "I_Running", true, qRgb(0xA0, 0x00, 0x40), qRgb(0xFF, 0x00, 0x00)},
    {"LED3", "Y", 340, 40, "O_CEM1intoBin1", false, qRgb(0xC0, 0xC0, 0x00), qRgb(0xFF, 0xFF, 0x00)},
};

// Bus variables of the signals (the base file's numbers below).
constexpr const char* kRunning = "DI_002";
constexpr const char* kSiloOpen = "DO_001";
constexpr const char* kLargeRange = "DI_006";

// The read-out of the cement scales, whose switch is in cell 0-0: position 1 (the default)
// selects scale 1, which has a range input; position 2 selects scale 2, which has none.
constexpr int kMeasureX = 200;
constexpr int kMeasureY = 300;
// The value label inside the read-out's 92 x 54 panel.
const QRect kValueLabel(kMeasureX + 4, kMeasureY + 4, 92 - 12, 54 / 2 - 4);
const int kSwitchCentre = 24;

std::string Layout() {
    std::ostringstream text;
    text << "[Picture]\r\nName=plant.png\r\nWidth=" << kWidth << "\r\nHeight=" << kHeight
         << "\r\n[0-0]\r\nType=Switch\r\nComponent=Cement\r\n"
         << "[NumComponent]\r\nCement=2\r\n";
    for (const Led& led : kLeds) {
        text << "[" << led.section << "]\r\nColor=" << led.color << "\r\nX=" << led.x
             << "\r\nY=" << led.y << "\r\nSignal=" << led.signal
             << "\r\nNegation=" << (led.negated ? 1 : 0) << "\r\n";
    }
    text << "[MEASURE1]\r\nX=" << kMeasureX << "\r\nY=" << kMeasureY
         << "\r\nAnalogSignal=Cement\r\nPrecision=1\r\n";
    return text.str();
}

constexpr const char* kBase =
    "[BinaryInput_Signals]\r\nI_Running=2\r\nI_Scale1CEMlarge=6\r\n"
    "[BinaryOutput_Signals]\r\nO_CEM1intoBin1=1\r\nO_CEM2intoBin2=2\r\n"
    "[AnalogInput_Signals]\r\nCement_Scale1=3\r\nCement_Scale2=4\r\n"
    "[Cement]\r\nBins=2\r\n"
    "[Cement_Bin1]\r\nSilos=1\r\nCorrespondingScale=1\r\n"
    "[Cement_Bin2]\r\nSilos=2\r\nCorrespondingScale=2\r\n";

constexpr const char* kSettings =
    "[AnalogInput_Coefficients]\r\nCoefficient3=0.1\r\nCoefficient4=0.1\r\n"
    "[AnalogInput_Offsets]\r\nOffset3=0\r\nOffset4=0\r\n";

constexpr const char* kParameters = "[Cement_Scale1]\r\nRange=2000\r\nRange_Fine=200\r\n";

void WritePlant(const PlantFixture& plant) {
    WriteFile(plant / "data/vokrin.cfg", Layout());
    WriteFile(plant / "base.ini", kBase);
    WriteFile(plant / "settings.ini", kSettings);
    WriteFile(plant.root() + "/set/parameters/parameters.ini", kParameters);
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            picture.setPixel(x, y, PicturePixel(x, y));
        }
    }
    ASSERT_TRUE(picture.save(QString::fromStdString(plant / "plant.png"), "PNG"));
}

// --- What the window must show ---

std::string Hex(QRgb color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", color & 0xFFFFFFu);
    return text;
}

// What is wrong with one LED in `window`; empty when it shows `lit` and lets the picture through
// at its corners.
std::string LedProblem(const QImage& window, const Led& led, bool lit) {
    std::string problem;
    const QRgb lamp = lit ? led.lit : led.dark;
    int wrong = 0;
    QRgb example = 0;
    for (int y = 2; y <= 5; ++y) {  // the lamp's middle, well inside its rim
        for (int x = 2; x <= 5; ++x) {
            const QRgb seen = window.pixel(led.x + x, led.y + y) & 0xFFFFFFu;
            if (seen != (lamp & 0xFFFFFFu)) {
                example = seen;
                ++wrong;
            }
        }
    }
    if (wrong > 0) {
        problem += " " + std::to_string(wrong) + " of 16 centre pixels not " + Hex(lamp) + " (" +
                   Hex(example) + ");";
    }
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {7, 0}, {0, 7}, {7, 7}, {6, 7}}) {
        const QRgb seen = window.pixel(led.x + x, led.y + y) & 0xFFFFFFu;
        const QRgb behind = PicturePixel(led.x + x, led.y + y) & 0xFFFFFFu;
        if (seen != behind) {
            problem += " corner (" + std::to_string(x) + "," + std::to_string(y) + ") " +
                       Hex(seen) + " instead of the picture's " + Hex(behind) + ";";
        }
    }
    return problem.empty() ? problem
                           : std::string(led.section) + (lit ? " lit:" : " dark:") + problem + "\n";
}

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);

// What is wrong with the read-out's value in `window`; empty when its digits are drawn in
// `color` and no pixel has the other colour of the two.
std::string ValueProblem(const QImage& window, QRgb color) {
    const QRgb other = color == kRed ? kGreen : kRed;
    int own = 0;
    int others = 0;
    for (int y = kValueLabel.top(); y <= kValueLabel.bottom(); ++y) {
        for (int x = kValueLabel.left(); x <= kValueLabel.right(); ++x) {
            const QRgb seen = window.pixel(x, y) & 0xFFFFFFu;
            own += seen == (color & 0xFFFFFFu) ? 1 : 0;
            others += seen == (other & 0xFFFFFFu) ? 1 : 0;
        }
    }
    if (own > 0 && others == 0) {
        return {};
    }
    return "value label: " + std::to_string(own) + " pixels of " + Hex(color) + ", " +
           std::to_string(others) + " of " + Hex(other);
}

// What is wrong with the left end of the read-out's value in `window`: empty when its pixels keep
// clear of the label's left edge (none is cut off there) and, for a `negative` value, its
// leftmost glyph is a whole minus sign: wider than it is tall, as no digit is.
std::string LeftEndProblem(const QImage& window, bool negative) {
    const auto inked = [&](int x, int y) { return (window.pixel(x, y) & 0xFFFFFFu) != 0; };
    const auto columnInked = [&](int x) {
        for (int y = kValueLabel.top(); y <= kValueLabel.bottom(); ++y) {
            if (inked(x, y)) {
                return true;
            }
        }
        return false;
    };
    int first = kValueLabel.left();
    while (first <= kValueLabel.right() && !columnInked(first)) {
        ++first;
    }
    if (first > kValueLabel.right()) {
        return "\nvalue label: nothing drawn";
    }
    if (first == kValueLabel.left()) {
        return "\nvalue label: drawn up to its left edge, cut off there";
    }
    if (!negative) {
        return {};
    }
    int top = kValueLabel.bottom();
    int bottom = kValueLabel.top();
    int last = first;
    for (int x = first; x <= kValueLabel.right() && columnInked(x); ++x) {
        last = x;
        for (int y = kValueLabel.top(); y <= kValueLabel.bottom(); ++y) {
            if (inked(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const int width = last - first + 1;
    const int height = bottom - top + 1;
    if (width > height) {
        return {};
    }
    return "\nvalue label: its leftmost glyph, " + std::to_string(width) + " x " +
           std::to_string(height) + " pixels, is no minus sign";
}

// One step: the bus variables set, the switch clicked (3 steps it on, 1 back, 0 leaves it),
// then what the window must show.
struct Step {
    const char* what;
    std::map<std::string, int> variables;
    int click;
    bool running;   // LED1 lit, LED2 (negated) dark
    bool siloOpen;  // LED3 lit
    QRgb valueColor;
    bool negative = false;  // the value shown begins with its minus sign
};

TEST(IndicatorPixels, LedsAndTheReadOutShowTheirSignalsInTheirColours) {
    vokrin_test::VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "no Xvfb came up";
    XConnection screen(display.Name());
    ASSERT_TRUE(screen.Connected());

    ScopedBus bus;
    PlantFixture plant;
    WritePlant(plant);
    CommandWatch watch(bus.name());  // creates the bus, so the first values are there at start
    watch.SetVariable(kRunning, 0);
    watch.SetVariable(kSiloOpen, 0);
    watch.SetVariable(kLargeRange, 0);
    watch.SetVariable("AI_03", 1234);
    watch.SetVariable("AI_04", 567);
    watch.SetVariable("G_Operation", 2);  // manual operation: the panel is shown

    ProcessOptions options;
    options.environment = display.Environment();
    auto child = plant.Launch(options);
    ASSERT_TRUE(child->Running()) << ::testing::PrintToString(plant.LogSoFar()) << "\n"
                                  << child->Wait(0s).err;
    // Shown by the focus supervisor, where the position file puts it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto log = plant.LogSoFar();
            return std::find(log.begin(), log.end(), "DEBUG: unhide") != log.end();
        },
        20s));
    xcb_window_t window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = screen.FindViewable("Vokrin")) != 0; }, 20s))
        << "no viewable window titled Vokrin";
    const auto origin = screen.Origin(window);
    ASSERT_TRUE(origin.has_value());

    const Step steps[] = {
        {"signal off, fine range", {}, 0, false, false, kGreen},
        {"signal on", {{kRunning, 1}}, 0, true, false, kGreen},
        {"large range", {{kLargeRange, 1}}, 0, true, false, kRed},
        {"output on, signal off", {{kSiloOpen, 1}, {kRunning, 0}}, 0, false, true, kRed},
        {"any non-zero byte is on", {{kRunning, 7}, {kLargeRange, 0}}, 0, true, true, kGreen},
        {"scale 2 has no range input", {}, 3, true, true, kRed},
        {"both signals off on scale 2", {{kRunning, 0}, {kSiloOpen, 0}}, 0, false, false, kRed},
        // -3276.8 is too wide for the label at full size.
        {"a wide negative value keeps its sign", {{"AI_04", -32768}}, 0, false, false, kRed, true},
        {"back to scale 1, fine range", {}, 1, false, false, kGreen},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const auto& [name, value] : step.variables) {
            watch.SetVariable(name, value);
        }
        if (step.click != 0) {
            // The pointer leaves the window afterwards, so that no hint pops up over it.
            const auto clicked =
                display.Xdotool({"mousemove", std::to_string(origin->first + kSwitchCentre),
                                 std::to_string(origin->second + kSwitchCentre), "click",
                                 std::to_string(step.click), "mousemove", "0", "0"});
            ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
        }
        const bool lit[] = {step.running, !step.running, step.siloOpen};
        const auto problems = [&](const QImage& pixels) {
            if (pixels.isNull()) {
                return std::string("the window's pixels cannot be read");
            }
            std::string all;
            for (std::size_t i = 0; i < std::size(kLeds); ++i) {
                all += LedProblem(pixels, kLeds[i], lit[i]);
            }
            return all + ValueProblem(pixels, step.valueColor) +
                   LeftEndProblem(pixels, step.negative);
        };
        std::string last;
        WaitUntil(
            [&] { return (last = problems(WindowImage(screen, window, kWidth, kHeight))).empty(); },
            10s);
        EXPECT_EQ(last, "");
    }

    const auto run = plant.Finish(*child);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
}

}  // namespace
}  // namespace vokrin_test
