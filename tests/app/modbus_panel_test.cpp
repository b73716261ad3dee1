// The real program on the Modbus link (libvokrin-modbus.so through "PlantLibrary") against a
// controller that is not ours (pymodbus): commands from real X keys and mouse buttons on a
// virtual X server reach its holding registers in order, what it reports reaches the LED and the
// read-out on the screen, and a controller that stops answering neither hangs the panel's end
// nor shows its frozen values as live.

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "modbus_controller.h"
#include "plant_fixture.h"
#include "selector_plant.h"
#include "test_paths.h"
#include "test_support.h"
#include "virtual_display.h"
#include "x_connection.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

// The selector plant, a green LED at 300,40 on DI_007, and the cement read-out at 400,150: the
// switch at silo 2 selects scale 7, on AI_03, shown as half the raw value.
constexpr int kLedX = 300;
constexpr int kLedY = 40;
constexpr int kMeasureX = 400;
constexpr int kMeasureY = 150;
constexpr std::uint32_t kLit = 0x60E000;      // the green lamp lit
constexpr std::uint32_t kNotLive = 0xD0D0D0;  // any lamp, or digits, whose value is not live
constexpr std::uint32_t kRed = 0xFF0000;
// The silo-open button of cell 4-5 (cement), 49 pixels square at 56 pixels a cell.
constexpr int kSiloButtonX = 4 * 56 + 24;
constexpr int kSiloButtonY = 5 * 56 + 24;
// X keys of the chord C + top-row 2.
const std::vector<std::string> kChord = {"c", "2"};

void WritePlant(const PlantFixture& plant, int port, const std::string& extra = "") {
    WriteFile(plant / "data/vokrin.cfg",
              kSelectorLayout + "[LED1]\r\nColor=G\r\nX=" + std::to_string(kLedX) +
                  "\r\nY=" + std::to_string(kLedY) + "\r\nSignal=I_Belt\r\n[MEASURE1]\r\nX=" +
                  std::to_string(kMeasureX) + "\r\nY=" + std::to_string(kMeasureY) +
                  "\r\nAnalogSignal=Cement\r\nPrecision=1\r\n");
    std::string base = kSelectorBase;
    base.insert(base.find("I_PC=12\r\n"), "I_Belt=7\r\n");
    WriteFile(plant / "base.ini", base + "[AnalogInput_Signals]\r\nCement_Scale7=3\r\n");
    WriteFile(plant / "settings.ini", "[AnalogInput_Coefficients]\r\nCoefficient3=0.5\r\n");
    WriteFile(plant / "modbus.ini", "[Modbus]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) +
                                        "\r\nScanPeriod=50\r\nTimeout=200\r\n" + extra);
}

// Launch options: the link from vokrin.ini, modbus.ini from the plant directory.
ProcessOptions LinkOptions(const VirtualDisplay* display) {
    ProcessOptions options;
    if (display != nullptr) {
        options.environment = display->Environment();
    }
    options.unset.push_back("VOKRIN_MODBUS_INI");
    return options;
}

bool LogHas(const PlantFixture& plant, const std::string& start) {
    const auto log = plant.LogSoFar();
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// The controller's writes to the command registers from the `from`th on.
std::vector<ControllerWrite> CommandWrites(const ModbusController& controller, std::size_t from) {
    std::vector<ControllerWrite> writes = controller.Writes();
    writes.erase(writes.begin(),
                 writes.begin() + static_cast<std::ptrdiff_t>(std::min(from, writes.size())));
    return writes;
}

std::vector<ControllerWrite> Command(int component, int bin, int silo) {
    return {{"holding", 0, component}, {"holding", 1, bin}, {"holding", 2, silo}};
}

TEST(ModbusPanel, CommandsAndIndicationsTravelTheLinkWithRealKeysAndMouse) {
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "no Xvfb came up";
    XConnection screen(display.Name());
    ASSERT_TRUE(screen.Connected());
    ModbusController controller;
    ASSERT_TRUE(controller.Started());
    ASSERT_TRUE(controller.Set("input", 3, 1000));
    ASSERT_TRUE(controller.Set("holding", 3, 2));  // manual operation: the panel is shown
    const std::size_t before = controller.Writes().size();

    PlantFixture plant;
    WritePlant(plant, controller.port());
    plant.SetIni("PlantLibrary", paths::kModbusLibrary);
    auto child = plant.Launch(LinkOptions(&display));
    ASSERT_TRUE(child->Running()) << ::testing::PrintToString(plant.LogSoFar());
    ASSERT_TRUE(WaitUntil([&] { return LogHas(plant, "DEBUG: unhide"); }, 20s))
        << "G_Operation in holding register 3 did not show the panel";
    xcb_window_t window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = screen.FindViewable("Vokrin")) != 0; }, 20s));
    const auto origin = screen.Origin(window);
    ASSERT_TRUE(origin.has_value());

    // A chord of real keys: the command, then at its release the zero write, each in order.
    std::vector<ControllerWrite> expected = Command(2, 3, 2);
    ASSERT_EQ(display.Xdotool({"keydown", kChord[0], kChord[1]}).exitCode, 0);
    EXPECT_TRUE(WaitUntil([&] { return CommandWrites(controller, before) == expected; }, 5s))
        << ::testing::PrintToString(CommandWrites(controller, before));
    ASSERT_EQ(display.Xdotool({"keyup", kChord[1], kChord[0]}).exitCode, 0);
    const std::vector<ControllerWrite> zeros = Command(0, 0, 0);
    expected.insert(expected.end(), zeros.begin(), zeros.end());
    EXPECT_TRUE(WaitUntil([&] { return CommandWrites(controller, before) == expected; }, 5s))
        << ::testing::PrintToString(CommandWrites(controller, before));

    // A mouse press on the silo-open button: the switch's silo, now 2; the release, zeros.
    ASSERT_EQ(display
                  .Xdotool({"mousemove", std::to_string(origin->first + kSiloButtonX),
                            std::to_string(origin->second + kSiloButtonY), "mousedown", "1"})
                  .exitCode,
              0);
    const std::vector<ControllerWrite> press = Command(2, 3, 2);
    expected.insert(expected.end(), press.begin(), press.end());
    EXPECT_TRUE(WaitUntil([&] { return CommandWrites(controller, before) == expected; }, 5s))
        << ::testing::PrintToString(CommandWrites(controller, before));
    ASSERT_EQ(display.Xdotool({"mouseup", "1", "mousemove", "0", "0"}).exitCode, 0);
    expected.insert(expected.end(), zeros.begin(), zeros.end());
    EXPECT_TRUE(WaitUntil([&] { return CommandWrites(controller, before) == expected; }, 5s))
        << ::testing::PrintToString(CommandWrites(controller, before));

    // What the controller reports, on the screen: the LED's lamp, the read-out's red digits.
    const auto lamp = [&] {
        const auto pixels = screen.Pixels(window, kLedX + 3, kLedY + 3, 1, 1);
        return pixels.empty() ? 0u : pixels[0] & 0xFFFFFFu;
    };
    const auto digitsIn = [&](std::uint32_t colour) {
        const auto pixels = screen.Pixels(window, kMeasureX + 4, kMeasureY + 4, 80, 23);
        return std::count_if(pixels.begin(), pixels.end(),
                             [&](std::uint32_t p) { return (p & 0xFFFFFFu) == colour; });
    };
    ASSERT_TRUE(controller.Set("discrete", 7, 1));
    EXPECT_TRUE(WaitUntil([&] { return lamp() == kLit; }, 5s)) << std::hex << lamp();
    EXPECT_TRUE(WaitUntil([&] { return digitsIn(kRed) > 0; }, 5s));

    // The controller gone: neither is shown as live any more, and the panel stays shown.
    controller.Kill();
    EXPECT_TRUE(WaitUntil([&] { return lamp() == kNotLive; }, 5s)) << std::hex << lamp();
    EXPECT_TRUE(WaitUntil([&] { return digitsIn(kRed) == 0 && digitsIn(kNotLive) > 0; }, 5s));
    EXPECT_TRUE(WaitUntil([&] { return LogHas(plant, "ERROR: plant link lost: "); }, 5s));
    EXPECT_FALSE(LogHas(plant, "DEBUG: hide"));

    const auto run = plant.Finish(*child);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
}

// The controller stopped (SIGSTOP) while the link waits for its answer: the panel still ends
// within two seconds of the request to end, and says why its values were not live.
TEST(ModbusPanel, AControllerStoppedMidRequestDoesNotHoldUpTheEnd) {
    ModbusController controller;
    ASSERT_TRUE(controller.Started());
    ASSERT_TRUE(controller.Set("holding", 3, 2));
    PlantFixture plant;
    WritePlant(plant, controller.port());
    plant.SetIni("PlantLibrary", paths::kModbusLibrary);
    auto child = plant.Launch(LinkOptions(nullptr));
    ASSERT_TRUE(child->Running()) << ::testing::PrintToString(plant.LogSoFar());
    ASSERT_TRUE(WaitUntil([&] { return LogHas(plant, "DEBUG: unhide"); }, 20s));

    controller.Suspend();
    ASSERT_TRUE(WaitUntil([&] { return LogHas(plant, "ERROR: plant link lost: "); }, 5s));
    const ProcessResult end = child->EndWith(StopRequest(), 2s);
    EXPECT_FALSE(end.timedOut) << "the panel did not end within 2 s of SIGTERM";
    EXPECT_EQ(end.exitCode, 0) << end.err;
    controller.Resume();
}

// A panel lost while a chord holds a command (killed, stopped), or ended in order: the counter in
// the heartbeat register stops within two periods of the loss, and only the orderly end writes
// the command's zeros and then 0 there. The counter runs while the panel is hidden too.
TEST(ModbusPanel, TheHeartbeatStopsWithAPanelLostWhileAChordIsHeld) {
    constexpr int kPeriodMs = 100;
    constexpr int kBeat = 100;  // holding register
    enum class End { Killed, Stopped, Quit };
    const struct {
        const char* what;
        End end;
    } cases[] = {{"SIGKILL", End::Killed}, {"SIGSTOP", End::Stopped}, {"quit", End::Quit}};
    VirtualDisplay display;
    ASSERT_TRUE(display.Start()) << "no Xvfb came up";
    XConnection screen(display.Name());
    ASSERT_TRUE(screen.Connected());
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModbusController controller;
        ASSERT_TRUE(controller.Started());
        ASSERT_TRUE(controller.Set("holding", 3, 0));  // automatic operation: hidden
        PlantFixture plant;
        WritePlant(plant, controller.port(),
                   "Heartbeat=holding:" + std::to_string(kBeat) +
                       "\r\nHeartbeatPeriod=" + std::to_string(kPeriodMs) + "\r\n");
        plant.SetIni("PlantLibrary", paths::kModbusLibrary);
        auto child = plant.Launch(LinkOptions(&display));
        ASSERT_TRUE(child->Running()) << ::testing::PrintToString(plant.LogSoFar());
        ASSERT_TRUE(WaitUntil([&] { return controller.HoldingWrites(kBeat).size() >= 3; }, 20s))
            << "no heartbeat while the panel is hidden";
        ASSERT_TRUE(controller.Set("holding", 3, 2));
        ASSERT_TRUE(WaitUntil([&] { return screen.FindViewable("Vokrin") != 0; }, 20s));
        const std::size_t shown = controller.HoldingWrites(kBeat).size();
        ASSERT_TRUE(
            WaitUntil([&] { return controller.HoldingWrites(kBeat).size() >= shown + 3; }, 10s))
            << "no heartbeat while the panel is shown";

        ASSERT_EQ(display.Xdotool({"keydown", kChord[0], kChord[1]}).exitCode, 0);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto writes = controller.HoldingWrites(2);
                return !writes.empty() && writes.back().value == 2;
            },
            5s))
            << "the chord's command did not arrive";
        const std::int64_t lost = now();
        if (c.end == End::Killed) {
            ::kill(child->pid(), SIGKILL);
        } else if (c.end == End::Stopped) {
            ::kill(child->pid(), SIGSTOP);
        } else {
            WriteFile(plant / "quit", "");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(8 * kPeriodMs));
        std::vector<ControllerWrite> beats = controller.HoldingWrites(kBeat);
        ASSERT_FALSE(beats.empty());
        if (c.end != End::Quit) {
            EXPECT_LE(beats.back().atUs, lost + 2 * kPeriodMs * 1000)
                << "the counter went on " << (beats.back().atUs - lost) / 1000
                << " ms after the panel was lost";
            EXPECT_NE(beats.back().value, 0) << "a lost panel cannot say that it ended in order";
            EXPECT_EQ(controller.HoldingWrites(2).back().value, 2) << "the command stands";
        }
        ASSERT_EQ(display.Xdotool({"keyup", kChord[1], kChord[0]}).exitCode, 0);
        if (c.end == End::Stopped) {
            ::kill(child->pid(), SIGCONT);
            const auto run = plant.Finish(*child);
            EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
            beats = controller.HoldingWrites(kBeat);
        } else if (c.end == End::Killed) {
            child->Wait(10s);
            continue;
        } else {
            EXPECT_FALSE(child->Wait(20s).timedOut);
        }
        // The orderly end: the command's zeros, and after them 0 in the heartbeat register.
        std::vector<ControllerWrite> writes = controller.Writes();
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back(), (ControllerWrite{"holding", kBeat, 0}))
            << ::testing::PrintToString(writes);
        std::erase_if(writes, [](const ControllerWrite& w) { return w.address == kBeat; });
        ASSERT_GE(writes.size(), 3u);
        EXPECT_EQ(std::vector<ControllerWrite>(writes.end() - 3, writes.end()), Command(0, 0, 0));
    }
}

}  // namespace
}  // namespace vokrin_test
