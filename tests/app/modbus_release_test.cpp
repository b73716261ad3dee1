// A release always ends what its press started: the real program on the Modbus link, a chord of
// real keys held on a virtual X server, and one fault injected on a chosen request by our own
// proxy (support/fault_proxy.h) between the panel and a controller that is not ours (pymodbus,
// keeping the controller's side of the heartbeat: support/modbus_controller.h).
//
// Each case ends with the rule checked at the controller: from the release on (or from its own
// return, when it was down), it holds no command of the panel's within three heartbeat periods
// plus Timeout plus one reconnect, and no non-zero command reaches it any more.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "fault_proxy.h"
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

constexpr int kPeriodMs = 100;
constexpr int kBeat = 100;  // the heartbeat's holding register
// What the panel's key thread adds before it writes (one polling period), the reconnect period
// of the link, and room for a loaded machine.
constexpr std::int64_t kPollUs = 100'000;
constexpr std::int64_t kReconnectUs = 1'000'000;
constexpr std::int64_t kSlackUs = 500'000;
// X keys of the chord C + top-row 2: cement's silo 2, which feeds bin 3.
const std::vector<std::string> kChord = {"c", "2"};
const CommandState kCommand{0, 2, 3, 2};

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

enum class End {
    Release,            // the chord let go
    Quit,               // the panel ends (quit file) with the chord held: it releases first
    PanelStopped,       // the panel stopped (SIGSTOP) with the chord held, let go meanwhile, and
                        // then resumed: its zeros come after a gap in the counter
    ControllerStalled,  // the chord let go while the controller is stopped (SIGSTOP), its
                        // system still taking the link's connections and requests
    ControllerDown,     // the chord let go while the controller is down; it comes back with its
                        // registers as they were
};

struct Case {
    const char* name;
    int timeoutMs;
    // Armed once the command stands at the controller; with `atPress`, before the press, whose
    // failure then counts as the release: the chord stays held.
    std::vector<std::string> rules;
    bool atPress = false;
    End end = End::Release;
    // The panel's log must say so (from the line's start, without the prefix); null: nothing.
    const char* logged = "ERROR: command write 0, 0, 0 failed at M_Component";
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case kCases[] = {
    {"ResetOnTheReleasesFirstZero", 200, {"write:holding:0=0 reset"}},
    {"ExceptionOnTheReleasesFirstZero", 200, {"write:holding:0=0 exception=4"}},
    {"UnansweredReleaseWithTheShortestTimeout", 20, {"write:holding:0=0 swallow"}},
    {"AnswerOfAnotherUnitToTheRelease", 200, {"write:holding:0=0 rewrite=unit:7"}},
    {"AnswerWithAWrongLengthToTheRelease", 200, {"write:holding:0=0 rewrite=length:200"}},
    {"ResetOnThePressesSecondWrite",
     200,
     {"write:holding:1=3 reset-after"},
     true,
     End::Release,
     "ERROR: command write 2, 3, 2 failed at M_Bin"},
    {"QuitWhileTheReleaseFails",
     200,
     {"write:holding:0=0 reset"},
     false,
     End::Quit,
     "WARNING: plant link closed: the heartbeat holding:100 was left standing: the release after "
     "the last command was not acknowledged"},
    {"ReleaseWhileTheControllerIsDown",
     200,
     {},
     false,
     End::ControllerDown,
     "ERROR: command write 0, 0, 0 failed at M_Component"},
    {"ReleaseWhileThePanelIsStopped", 200, {}, false, End::PanelStopped, nullptr},
    {"ReleaseWhileTheControllerIsStalled",
     200,
     {},
     false,
     End::ControllerStalled,
     "ERROR: command write 0, 0, 0 failed at M_Component"},
};

class ModbusRelease : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_.Start()) << "no Xvfb came up";
        std::vector<std::string> options = WatchdogOptions(kBeat, kPeriodMs);
        options.insert(options.end(), {"--state", state_ / "registers.json"});
        controller_ = std::make_unique<ModbusController>(0, options);
        ASSERT_TRUE(controller_->Started());
        ASSERT_TRUE(controller_->Set("holding", 3, 2));  // manual operation: the panel is shown
        proxy_ = std::make_unique<FaultProxy>(controller_->port());
        ASSERT_TRUE(proxy_->Started());
    }

    // The selector plant on the Modbus link through the proxy.
    void WritePlant(int timeoutMs) {
        WriteFile(plant_ / "data/vokrin.cfg", kSelectorLayout);
        WriteFile(plant_ / "base.ini", kSelectorBase);
        WriteFile(plant_ / "modbus.ini",
                  "[Modbus]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(proxy_->port()) +
                      "\r\nScanPeriod=50\r\nTimeout=" + std::to_string(timeoutMs) +
                      "\r\nHeartbeat=holding:" + std::to_string(kBeat) +
                      "\r\nHeartbeatPeriod=" + std::to_string(kPeriodMs) + "\r\n");
        plant_.SetIni("PlantLibrary", paths::kModbusLibrary);
    }

    bool LogHas(const std::string& start) const {
        const auto log = plant_.LogSoFar();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    bool Holds(const CommandState& state) const {
        const std::vector<CommandState> states = controller_->CommandStates();
        return !states.empty() && states.back() == state;
    }

    VirtualDisplay display_;
    TempDir state_;
    std::unique_ptr<ModbusController> controller_;
    std::unique_ptr<FaultProxy> proxy_;
    PlantFixture plant_;
};

TEST_P(ModbusRelease, EndsTheCommandWhateverSingleFaultHitsIt) {
    const Case& c = GetParam();
    WritePlant(c.timeoutMs);
    XConnection screen(display_.Name());
    ASSERT_TRUE(screen.Connected());
    ProcessOptions options;
    options.environment = display_.Environment();
    options.unset.push_back("VOKRIN_MODBUS_INI");
    auto panel = plant_.Launch(options);
    ASSERT_TRUE(panel->Running()) << ::testing::PrintToString(plant_.LogSoFar());
    ASSERT_TRUE(WaitUntil([&] { return screen.FindViewable("Vokrin") != 0; }, 20s));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto events = controller_->WatchdogEvents();
            return std::any_of(events.begin(), events.end(),
                               [](const WatchdogEvent& e) { return e.kind == "runs"; });
        },
        10s))
        << "the heartbeat does not run";
    // A panel that has run a while: its link's last attempt to connect is more than a reconnect
    // period old, so after a fault it is connected again at once, and its counter with it.
    std::this_thread::sleep_for(std::chrono::microseconds(kReconnectUs + 200'000));

    if (c.atPress) {
        ASSERT_TRUE(proxy_->Arm(c.rules));
    }
    ASSERT_EQ(display_.Xdotool({"keydown", kChord[0], kChord[1]}).exitCode, 0);
    const std::int64_t boundUs =
        kPollUs + 3 * kPeriodMs * 1000 + c.timeoutMs * 1000 + kReconnectUs + kSlackUs;
    std::int64_t fromUs = 0;
    if (c.atPress) {
        ASSERT_TRUE(WaitUntil([&] { return !proxy_->Faults().empty(); }, 5s))
            << "the press's write was never hit";
        // The chord stays held: the part of the command that arrived must go all the same.
        fromUs = proxy_->Faults().front().atUs;
        std::this_thread::sleep_for(std::chrono::microseconds(boundUs + 600'000));
    } else {
        ASSERT_TRUE(WaitUntil([&] { return Holds(kCommand); }, 5s))
            << "the chord's command did not arrive: "
            << ::testing::PrintToString(controller_->CommandStates());
        if (!c.rules.empty()) {
            ASSERT_TRUE(proxy_->Arm(c.rules));
        }
    }

    std::int64_t resumedUs = 0;
    switch (c.end) {
        case End::Release:
            if (!c.atPress) {
                fromUs = NowUs();
                ASSERT_EQ(display_.Xdotool({"keyup", kChord[1], kChord[0]}).exitCode, 0);
            }
            break;
        case End::Quit:
            fromUs = NowUs();
            WriteFile(plant_ / "quit", "");
            EXPECT_FALSE(panel->Wait(20s).timedOut) << "the panel did not end";
            ASSERT_EQ(display_.Xdotool({"keyup", kChord[1], kChord[0]}).exitCode, 0);
            break;
        case End::PanelStopped:
            fromUs = NowUs();
            SuspendProcess(panel->pid());
            std::this_thread::sleep_for(std::chrono::milliseconds(6 * kPeriodMs));
            ASSERT_EQ(display_.Xdotool({"keyup", kChord[1], kChord[0]}).exitCode, 0);
            resumedUs = NowUs();
            ResumeProcess(panel->pid());
            break;
        case End::ControllerStalled:
            controller_->Suspend();
            std::this_thread::sleep_for(300ms);
            ASSERT_EQ(display_.Xdotool({"keyup", kChord[1], kChord[0]}).exitCode, 0);
            ASSERT_TRUE(WaitUntil([&] { return LogHas(c.logged); }, 5s))
                << "the release did not fail";
            std::this_thread::sleep_for(1500ms);
            fromUs = NowUs();
            controller_->Resume();
            break;
        case End::ControllerDown:
            controller_->Kill();
            std::this_thread::sleep_for(300ms);
            ASSERT_EQ(display_.Xdotool({"keyup", kChord[1], kChord[0]}).exitCode, 0);
            ASSERT_TRUE(WaitUntil([&] { return LogHas(c.logged); }, 5s))
                << "the release did not fail";
            std::this_thread::sleep_for(1s);
            fromUs = NowUs();
            controller_->Restart();
            ASSERT_TRUE(controller_->Started());
            break;
    }

    EXPECT_TRUE(WaitUntil([&] { return controller_->NoCommandSince(fromUs) != 0; },
                          std::chrono::milliseconds(boundUs / 1000 + 2000)))
        << ::testing::PrintToString(controller_->CommandStates());
    // It stays so: nothing of the panel's reopens it.
    std::this_thread::sleep_for(std::chrono::milliseconds(6 * kPeriodMs));
    const std::int64_t since = controller_->NoCommandSince(fromUs);
    ASSERT_NE(since, 0) << ::testing::PrintToString(controller_->CommandStates());
    EXPECT_LE(since - fromUs, boundUs)
        << "the command stood " << (since - fromUs) / 1000
        << " ms: " << ::testing::PrintToString(controller_->CommandStates());

    if (!c.rules.empty()) {
        EXPECT_FALSE(proxy_->Faults().empty()) << "the fault never hit: " << proxy_->Output();
    }
    if (c.logged != nullptr) {
        EXPECT_TRUE(WaitUntil([&] { return LogHas(c.logged); }, 5s))
            << c.logged << "\n"
            << ::testing::PrintToString(plant_.LogSoFar());
    }
    if (c.end == End::PanelStopped) {
        // After the gap the counter moves before the panel's next write, so a controller that
        // ignores a lost panel's writes until its counter changes takes the zeros.
        EXPECT_TRUE(controller_->IgnoredWrites().empty())
            << ::testing::PrintToString(controller_->IgnoredWrites());
        std::vector<ControllerWrite> after = controller_->Writes();
        std::erase_if(after, [&](const ControllerWrite& w) { return w.atUs < resumedUs; });
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front().address, kBeat) << ::testing::PrintToString(after);
        EXPECT_NE(std::find(after.begin(), after.end(), ControllerWrite{"holding", 0, 0}),
                  after.end())
            << "the zeros did not arrive: " << ::testing::PrintToString(after);
    }

    // No non-zero command reached the controller after the release, applied or ignored, nor
    // after the write that failed at the press (which the fault let through): a command that
    // failed is never sent again.
    std::vector<ControllerWrite> writes = controller_->Writes();
    const std::vector<ControllerWrite> ignored = controller_->IgnoredWrites();
    writes.insert(writes.end(), ignored.begin(), ignored.end());
    std::int64_t failedUs = fromUs;
    if (c.atPress) {
        const auto failed =
            std::find(writes.begin(), writes.end(), ControllerWrite{"holding", 1, 3});
        ASSERT_NE(failed, writes.end()) << "the write that reset-after lets through";
        failedUs = failed->atUs;
    }
    std::vector<ControllerWrite> late;
    for (const ControllerWrite& w : writes) {
        if (w.table == "holding" && w.address <= 2 && w.value != 0 && w.atUs > failedUs) {
            late.push_back(w);
        }
    }
    EXPECT_TRUE(late.empty()) << ::testing::PrintToString(late);

    if (c.end == End::Quit) {
        const auto events = controller_->WatchdogEvents();
        EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const WatchdogEvent& e) {
            return e.kind == "ended";
        })) << "an orderly end was told although the release did not arrive";
        return;
    }
    if (c.atPress) {
        ASSERT_EQ(display_.Xdotool({"keyup", kChord[1], kChord[0]}).exitCode, 0);
    }
    const auto run = plant_.Finish(*panel);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, ModbusRelease, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace vokrin_test
