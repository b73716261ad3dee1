// The panel on the Modbus link (libvokrin-modbus.so, loaded through "PlantLibrary") against a
// controller that is not ours: what the LEDs, the read-outs, the PC-status button, the focus
// supervisor and the log do while the values are not live, and when they are live again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modbus_controller.h"
#include "panel_fixture.h"
#include "platform/os/dynamic_library.h"
#include "platform/plant/plant_library.h"
#include "selector_plant.h"
#include "test_paths.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/focus_thread.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/image_led.h"
#include "vokrin_u/measure_format.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/thread_measure.h"
#include "vokrin_u/vocabulary.h"

VOKRIN_TEST_PANEL_APPLICATION();

namespace {

using namespace vokrin_test;
namespace vu = vokrin_u;

constexpr const char* kLost = "ERROR: plant link lost: ";
constexpr const char* kRestored = "INFO: plant link restored";

// The selector plant with a green LED on DI_007, the cement read-out on AI_03 (scale 5, half of
// the raw value less nothing), and the PC-status button on DI_012.
const std::string kLayout = kSelectorLayout +
                            "[MEASURE1]\r\nX=300\r\nY=100\r\nAnalogSignal=Cement\r\nPrecision=1\r\n"
                            "[LED1]\r\nColor=G\r\nX=10\r\nY=20\r\nSignal=I_Belt\r\n"
                            "[2-5]\r\nType=PC_Status\r\n";

std::string Base() {
    std::string base = kSelectorBase;
    base.insert(base.find("I_PC=12\r\n"), "I_Belt=7\r\n");
    return base + "[AnalogInput_Signals]\r\nCement_Scale5=3\r\n";
}

class LinkLiveness : public PanelTest {
protected:
    // Starts the controller (with `options`) holding what the plant reports, and builds the
    // panel on the link to it.
    void BuildOnTheLink(std::vector<std::string> options = {}, const std::string& extra = "") {
        UnsetEnvironment("VOKRIN_MODBUS_INI");
        controller_ = std::make_unique<ModbusController>(0, std::move(options));
        ASSERT_TRUE(controller_->Started());
        Report(true, 1000, true);
        WriteFile(plant_ / "modbus.ini",
                  "[Modbus]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(controller_->port()) +
                      "\r\nScanPeriod=50\r\nTimeout=200\r\n" + extra);
        WriteFile(plant_ / "settings.ini", "[AnalogInput_Coefficients]\r\nCoefficient3=0.5\r\n");
        plant_.SetIni("PlantLibrary", paths::kModbusLibrary);
        Build(kLayout, Base());
        vu::Switch[3][5]->ShowPosition(4);  // scale 5
    }
    // Sets what the plant reports: the belt, the cement scale's raw value, the PC status.
    void Report(bool belt, int raw, bool pc) {
        ASSERT_TRUE(controller_->Set("discrete", 7, belt ? 1 : 0));
        ASSERT_TRUE(controller_->Set("input", 3, raw));
        ASSERT_TRUE(controller_->Set("discrete", 12, pc ? 1 : 0));
    }
    void RestartController() {
        const int port = controller_->port();
        controller_.reset();
        controller_ = std::make_unique<ModbusController>(port);
        ASSERT_TRUE(controller_->Started());
    }

    static vu::TImageLed* Led() { return vu::ImageLed[1]; }
    static vu::TThreadMeasure* ReadOut() {
        return static_cast<vu::TThreadMeasure*>(vu::ThreadMeasure[1]);
    }
    static QString Text() { return ReadOut()->Measure->text(); }
    static bool PcShows(int picture) {
        return vu::PC_StatusButton->Glyph() ==
               vu::SiloOpenSwitchBmp[static_cast<std::size_t>(picture)];
    }
    std::ptrdiff_t LogLines(const std::string& start) const {
        const std::vector<std::string> log = Log();
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    std::unique_ptr<ModbusController> controller_;
    ScopedEnvironment named_{"VOKRIN_MODBUS_INI"};
};

TEST_F(LinkLiveness, IndicatorsSayAtAGlanceThatTheirValuesAreNotLive) {
    BuildOnTheLink();
    ASSERT_NE(Led(), nullptr);
    ASSERT_NE(ReadOut(), nullptr);
    ASSERT_NE(vu::PC_StatusButton, nullptr);
    ASSERT_TRUE(Wait([&] { return Led()->Picture() == Led()->BitmapOn; }));
    ASSERT_TRUE(Wait([&] { return Text() == "500.0"; })) << Text().toStdString();
    ASSERT_TRUE(Wait([&] { return PcShows(2); }));
    EXPECT_EQ(LogLines(kLost), 0);

    controller_->Kill();
    EXPECT_TRUE(Wait([&] { return Led()->Picture() == Led()->BitmapNotLive; }));
    EXPECT_TRUE(Wait([&] { return Text() == vu::kNotLiveText; })) << Text().toStdString();
    EXPECT_TRUE(Wait([&] { return PcShows(0); }));
    EXPECT_TRUE(Wait([&] { return LogLines(kLost) == 1; })) << Joined(Log());
    EXPECT_NE(Led()->BitmapNotLive, Led()->BitmapOn);
    EXPECT_NE(Led()->BitmapNotLive, Led()->BitmapOff);

    RestartController();
    Report(false, 2000, false);
    EXPECT_TRUE(Wait([&] { return Led()->Picture() == Led()->BitmapOff; }));
    EXPECT_TRUE(Wait([&] { return Text() == "1000.0"; })) << Text().toStdString();
    EXPECT_TRUE(Wait([&] { return PcShows(1); }));
    EXPECT_TRUE(Wait([&] { return LogLines(kRestored) == 1; })) << Joined(Log());
    EXPECT_EQ(LogLines(kLost), 1) << "one loss, one line";
}

TEST_F(LinkLiveness, ValuesThatAreNotLiveNeitherShowNorHideThePanel) {
    BuildOnTheLink();
    ASSERT_TRUE(controller_->Set("holding", 3, 2));  // manual operation
    // The supervisor hides the window when it starts, and shows it on the value it read.
    ASSERT_TRUE(Wait([&] { return LogLines("DEBUG: unhide") == 1; })) << Joined(Log());
    ASSERT_TRUE(vu::Form1->Shown());

    controller_->Kill();
    ASSERT_TRUE(Wait([&] { return LogLines(kLost) == 1; })) << Joined(Log());
    Pause(std::chrono::milliseconds(10 * vu::TThreadFocus::kCycleMs));
    EXPECT_TRUE(vu::Form1->Shown()) << "hidden on a value that is not live";

    RestartController();  // G_Operation 0: automatic operation, live
    EXPECT_TRUE(Wait([&] { return LogLines(kRestored) == 1; })) << Joined(Log());
    EXPECT_TRUE(Wait([&] { return !vu::Form1->Shown(); }));
}

// A library may give 0 for a value that is not live, not the last one: "G_Operation" read so
// must not hide the panel either, and the loss is logged with the library's own cause.
TEST_F(LinkLiveness, ALibraryThatGivesZeroWhileNotLiveDoesNotHideThePanel) {
    plant_.SetIni("PlantLibrary", paths::kTestPlantLibraryState);
    Build(kLayout, Base());
    std::string error;
    auto library = platform::DynamicLibrary::Load(paths::kTestPlantLibraryState, &error);
    ASSERT_NE(library, nullptr) << error;
    const auto setLive =
        reinterpret_cast<void (*)(std::int32_t, const char*)>(library->Symbol("TestPlant_SetLive"));
    ASSERT_NE(setLive, nullptr);
    std::uint8_t manual = 2;
    ASSERT_EQ(platform::MemShWriteVar(platform::MemShGetIdentVarName("G_Operation"), &manual), 0);
    ASSERT_TRUE(Wait([&] { return LogLines("DEBUG: unhide") == 1; })) << Joined(Log());

    setLive(0, "the controller is gone");
    ASSERT_TRUE(Wait([&] { return LogLines(std::string(kLost) + "the controller is gone") == 1; }))
        << Joined(Log());
    Pause(std::chrono::milliseconds(10 * vu::TThreadFocus::kCycleMs));
    EXPECT_TRUE(vu::Form1->Shown()) << "hidden on a value that is not live";
    setLive(1, "");
    EXPECT_TRUE(Wait([&] { return LogLines(kRestored) == 1; })) << Joined(Log());
    Pause(std::chrono::milliseconds(4 * vu::TThreadFocus::kCycleMs));
    EXPECT_TRUE(vu::Form1->Shown());
    EXPECT_EQ(LogLines("DEBUG: hide"), 0);
}

TEST_F(LinkLiveness, AnAddressTheControllerRefusesGreysOnlyItsIndicator) {
    BuildOnTheLink({"--missing", "discrete:7"});
    ASSERT_TRUE(Wait([&] { return PcShows(2); }));
    ASSERT_TRUE(Wait([&] { return Text() == "500.0"; })) << Text().toStdString();
    EXPECT_TRUE(Wait([&] { return Led()->Picture() == Led()->BitmapNotLive; }));
    EXPECT_EQ(LogLines(kLost), 0) << "the link itself is live";
}

// The heartbeat proves that the panel's GUI thread is served: held busy, the counter stops
// within two periods; served again, it goes on.
TEST_F(LinkLiveness, AGuiThreadHeldBusyStopsTheHeartbeat) {
    constexpr int kPeriodMs = 50;
    BuildOnTheLink(
        {}, "Heartbeat=holding:100\r\nHeartbeatPeriod=" + std::to_string(kPeriodMs) + "\r\n");
    ASSERT_TRUE(Wait([&] { return controller_->HoldingWrites(100).size() >= 5; }));
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t busy = now();
    std::this_thread::sleep_for(std::chrono::milliseconds(12 * kPeriodMs));  // the GUI thread
    const std::int64_t served = now();
    const std::vector<ControllerWrite> beats = controller_->HoldingWrites(100);
    for (const ControllerWrite& beat : beats) {
        EXPECT_FALSE(beat.atUs > busy + 2 * kPeriodMs * 1000 && beat.atUs < served)
            << "a beat " << (beat.atUs - busy) / 1000 << " ms into the busy GUI thread";
    }
    EXPECT_TRUE(Wait([&] { return controller_->HoldingWrites(100).size() > beats.size(); }))
        << "the heartbeat did not come back with the event loop";
}

}  // namespace
