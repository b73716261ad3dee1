// The controller's side of the heartbeat (modbus_controller.py --watchdog, --state), which the
// tests of a fail-safe command path rely on, driven by mbpoll in the panel's place.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "modbus_controller.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

class ModbusControllerTest : public ::testing::Test {
protected:
    static constexpr int kCounter = 100;
    // Long enough that mbpoll, started once for each write on a busy machine, beats well within
    // three periods.
    static constexpr int kPeriodMs = 300;
    static constexpr std::chrono::milliseconds kPeriod{kPeriodMs};
    static constexpr std::int64_t kLostAfterUs = 3 * kPeriodMs * 1000;

    void Start(std::vector<std::string> extra = {}) {
        std::vector<std::string> options = WatchdogOptions(kCounter, kPeriodMs);
        options.insert(options.end(), extra.begin(), extra.end());
        controller_ = std::make_unique<ModbusController>(0, options);
        ASSERT_TRUE(controller_->Started());
    }
    bool Write(int address, int value) const {
        return ClientWrite(controller_->port(), "holding", address, value);
    }
    int Read(int address) const { return controller_->Get("holding", address); }
    // The command registers, holding:0 to holding:2.
    std::vector<int> Commands() const { return ClientRead(controller_->port(), "holding", 0, 3); }
    void Command(int component, int bin, int silo) const {
        EXPECT_TRUE(Write(0, component));
        EXPECT_TRUE(Write(1, bin));
        EXPECT_TRUE(Write(2, silo));
    }
    // Beats as the panel does, a new value three times a period, for `periods` periods;
    // `counter` is the last value written.
    void BeatFor(int periods, int& counter) const {
        for (int i = 0; i < 3 * periods; ++i) {
            EXPECT_TRUE(Write(kCounter, ++counter));
            std::this_thread::sleep_for(kPeriod / 3);
        }
    }
    std::vector<std::string> EventKinds() const {
        std::vector<std::string> kinds;
        for (const WatchdogEvent& e : controller_->WatchdogEvents()) {
            kinds.push_back(e.kind);
        }
        return kinds;
    }

    std::unique_ptr<ModbusController> controller_;
};

using Kinds = std::vector<std::string>;
using Values = std::vector<int>;

TEST_F(ModbusControllerTest, APanelThatStopsBeatingLosesItsCommandUntilItBeatsAgain) {
    Start();
    EXPECT_EQ(controller_->CommandStates(), (std::vector<CommandState>{{0, 0, 0, 0}}));
    ASSERT_TRUE(Write(kCounter, 0));
    Command(1, 2, 35);
    EXPECT_EQ(Commands(), (Values{1, 2, 35})) << "before the counter runs, commands apply";

    int counter = 0;
    BeatFor(4, counter);
    EXPECT_EQ(EventKinds(), (Kinds{"zero-before-run", "runs"}));

    // The same value again and again is no beat.
    const std::int64_t lastBeat = controller_->HoldingWrites(kCounter).back().atUs;
    ASSERT_TRUE(WaitUntil(
        [&] {
            EXPECT_TRUE(Write(kCounter, counter));
            std::this_thread::sleep_for(kPeriod / 3);
            return EventKinds().back() == "lost";
        },
        10s));
    EXPECT_GE(controller_->WatchdogEvents().back().atUs - lastBeat, kLostAfterUs);
    EXPECT_EQ(controller_->CommandStates().back(), (CommandState{0, 0, 0, 0}));
    EXPECT_EQ(Commands(), (Values{0, 0, 0}));

    // Lost: a command write is answered but not applied; other writes apply.
    ASSERT_TRUE(Write(0, 4));
    ASSERT_TRUE(Write(20, 7));
    EXPECT_EQ(controller_->IgnoredWrites(), (std::vector<ControllerWrite>{{"holding", 0, 4}}));
    EXPECT_EQ(Read(0), 0);
    EXPECT_EQ(Read(20), 7);

    ASSERT_TRUE(Write(kCounter, ++counter));
    ASSERT_TRUE(Write(0, 4));
    EXPECT_EQ(Read(0), 4) << "back: its writes apply again";
    EXPECT_EQ(controller_->CommandStates().back(), (CommandState{0, 4, 0, 0}));

    ASSERT_TRUE(Write(kCounter, 0));
    std::this_thread::sleep_for(4 * kPeriod);
    EXPECT_EQ(EventKinds(), (Kinds{"zero-before-run", "runs", "lost", "back", "ended"}));
    EXPECT_EQ(Read(0), 4) << "an orderly end drops nothing";
    EXPECT_EQ(controller_->IgnoredWrites().size(), 1u);
}

// Killed and started again with the same --state, it holds what it held; with
// --watch-from-start its counter runs from the start, so a retained command stays only while the
// panel beats.
TEST_F(ModbusControllerTest, ARestartedControllerHoldsWhatItHeldAndDropsTheCommandOfASilentPanel) {
    const struct {
        const char* what;
        bool beats;
        Kinds events;     // after four periods
        Values commands;  // then
    } cases[] = {
        {"a panel that beats", true, {"runs"}, {1, 2, 35}},
        {"a silent panel", false, {"runs", "lost"}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Start({"--state", dir / "controller.json", "--watch-from-start"});
        int counter = 0;
        ASSERT_TRUE(Write(kCounter, ++counter));
        Command(1, 2, 35);
        ASSERT_TRUE(ClientWrite(controller_->port(), "coil", 7, 1));
        ASSERT_TRUE(Write(20, 1234));

        controller_->Restart();
        ASSERT_TRUE(controller_->Started());
        EXPECT_EQ(EventKinds(), (Kinds{"runs"}));
        EXPECT_EQ(controller_->CommandStates(), (std::vector<CommandState>{{0, 1, 2, 35}}));
        if (c.beats) {
            BeatFor(4, counter);
        } else {
            // Nothing is asked meanwhile: the controller judges by itself.
            ASSERT_TRUE(WaitUntil([&] { return EventKinds().size() >= 2; }, 10s));
            const std::vector<WatchdogEvent> events = controller_->WatchdogEvents();
            EXPECT_EQ(events[1].kind, "lost");
            EXPECT_GE(events[1].atUs - events[0].atUs, kLostAfterUs);
        }
        EXPECT_EQ(EventKinds(), c.events);
        EXPECT_EQ(Commands(), c.commands);
        EXPECT_EQ(ClientRead(controller_->port(), "coil", 7), (Values{1}));
        EXPECT_EQ(Read(20), 1234);

        controller_->Restart();
        ASSERT_TRUE(controller_->Started());
        EXPECT_EQ(controller_->CommandStates(),
                  (std::vector<CommandState>{{0, c.commands[0], c.commands[1], c.commands[2]}}))
            << "a drop is retained as a write is";
    }
}

// Stopped (SIGSTOP) for longer than three periods, the controller gets a write as soon as it
// resumes: the age is judged as the write arrives, so the command is dropped first and the write
// ignored, whether or not its own timer has run since.
TEST_F(ModbusControllerTest, AWriteRightAfterAStopLongerThanThreePeriodsIsIgnored) {
    Start();
    ASSERT_TRUE(Write(kCounter, 1));
    Command(1, 2, 3);
    controller_->Suspend();
    std::this_thread::sleep_for(4 * kPeriod);
    controller_->Resume();
    ASSERT_TRUE(Write(0, 9));

    EXPECT_EQ(controller_->IgnoredWrites(), (std::vector<ControllerWrite>{{"holding", 0, 9}}));
    const std::vector<WatchdogEvent> events = controller_->WatchdogEvents();
    ASSERT_EQ(EventKinds(), (Kinds{"runs", "lost"}));
    EXPECT_LE(events[1].atUs, controller_->IgnoredWrites().front().atUs);
    EXPECT_EQ(Commands(), (Values{0, 0, 0}));
}

}  // namespace
}  // namespace vokrin_test
