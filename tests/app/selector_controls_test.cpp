// Key chords on the simulated keyboard, end to end: the real program in the selector plant, the
// test holding and releasing keys on the plant bus and reading every command write from the
// bus's write ring.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "plant_fixture.h"
#include "selector_plant.h"

namespace vokrin_test {
namespace {

using std::chrono::milliseconds;
using vokrin_test::kSettle;

// One step of a script: keys let go, then keys held, then the command writes that follow
// (added to those of the steps before), then `hold` more with nothing changing.
// Starts the program in `plant` with the selector plant's layout and base file.
std::unique_ptr<ChildProcess> LaunchSelectorPlant(const PlantFixture& plant) {
    WriteFile(plant / "data/vokrin.cfg", kSelectorLayout);
    WriteFile(plant / "base.ini", kSelectorBase);
    return plant.Launch();
}

struct Step {
    std::vector<int> up;
    std::vector<int> down;
    std::vector<Command> writes;
    milliseconds hold{0};
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& out, const Script& script) {
    return out << script.name;
}

class Chords : public ::testing::TestWithParam<Script> {};

TEST_P(Chords, SendOnePressAndOneRelease) {
    ScopedBus bus;
    PlantFixture plant;
    CommandWatch watch(bus.name());  // before the program, so it sees every write
    auto child = LaunchSelectorPlant(plant);

    std::vector<Command> expected;
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(::testing::Message() << "step " << ++n);
        for (int code : step.up) {
            watch.SetKey(code, false);
        }
        for (int code : step.down) {
            watch.SetKey(code, true);
        }
        expected.insert(expected.end(), step.writes.begin(), step.writes.end());
        watch.WaitFor(expected.size(), std::chrono::seconds(5));
        std::this_thread::sleep_for(kSettle + step.hold);
        ASSERT_EQ(watch.Commands(), expected) << ::testing::PrintToString(plant.LogSoFar());
    }
    const auto run = plant.Finish(*child);
    EXPECT_EQ(run.process.exitCode, 0);
}

const int C = kKeyC;
const int X = kKeyX;
const int A = kKeyA;

INSTANTIATE_TEST_SUITE_P(
    Scripts, Chords,
    ::testing::Values(
        // Silo 4 feeds bin 1, silo 2 bin 3, silo 3 bin 2, silo 1 bin 2.
        Script{"TopRowDigitMovesTheSwitchAndHoldingDoesNotRepeat",
               {{{}, {C, TopRow(4)}, {{2, 1, 4}}},
                {{TopRow(4)}, {}, {{0, 0, 0}}},
                {{}, {TopRow(2)}, {{2, 3, 2}}, milliseconds(1500)},
                {{C}, {}, {{0, 0, 0}}}}},
        Script{"KeypadDigitSendsCodePlus32",
               {{{}, {C, TopRow(4)}, {{2, 1, 4}}},
                {{TopRow(4)}, {}, {{0, 0, 0}}},
                {{}, {Keypad(2)}, {{2, 3, 34}}},
                {{Keypad(2)}, {}, {{0, 0, 0}}}}},
        Script{"BothDigitsOfAPositionSendCodePlus32",
               {{{}, {C, TopRow(3), Keypad(3)}, {{2, 2, 35}}}, {{C}, {}, {{0, 0, 0}}}}},
        Script{"APositionAboveTheSwitchsCountDoesNothing",
               {{{}, {C, TopRow(7)}, {}},
                {{}, {Keypad(7)}, {}},
                {{TopRow(7), Keypad(7)}, {TopRow(4)}, {{2, 1, 4}}}}},
        Script{"TheDigitOrTheComponentKeyAloneDoesNothing",
               {{{}, {TopRow(2)}, {}}, {{TopRow(2)}, {C}, {}}, {{}, {TopRow(3)}, {{2, 2, 3}}}}},
        Script{"TwoSiloButtonsOfOneComponentMoveTheSameSwitch",
               {{{}, {X, TopRow(2)}, {{2, 3, 2}}},
                {{X, TopRow(2)}, {}, {{0, 0, 0}}},
                {{}, {C, kDownArrow}, {{2, 3, 14}}},
                {{C, kDownArrow}, {}, {{0, 0, 0}}},
                {{}, {C, TopRow(4)}, {{2, 1, 4}}},
                {{C, TopRow(4)}, {X, kBackslash}, {{0, 0, 0}}},
                {{X}, {C}, {{2, 1, 10}}},
                {{kBackslash}, {}, {{0, 0, 0}}}}},
        Script{"BinOpenAndFlushAnswerTheirOwnKeysAndLeaveTheSwitch",
               {{{}, {kDownArrow}, {}},
                {{}, {C}, {{2, 2, 14}}},  // position 1: bin 2
                {{kDownArrow}, {}, {{0, 0, 0}}},
                {{}, {kBackslash}, {{2, 2, 10}}},
                {{kBackslash}, {}, {{0, 0, 0}}},
                {{}, {kDownArrow}, {{2, 2, 14}}},
                {{C}, {}, {{0, 0, 0}}}}},
        Script{"ASecondDigitWaitsUntilTheFirstIsLetGo",
               {{{}, {C, TopRow(4)}, {{2, 1, 4}}},
                {{}, {TopRow(2)}, {}},
                {{TopRow(4)}, {}, {{0, 0, 0}, {2, 3, 2}}},
                {{C}, {}, {{0, 0, 0}}}}},
        Script{"PositionsTenToTwelveOnlyOnTheKeypad",
               {{{}, {A, '0' + 10, '0' + 11, '0' + 12}, {}},
                {{}, {kKeypadMultiply}, {{1, 1, 42}}},
                {{kKeypadMultiply}, {}, {{0, 0, 0}}},
                {{}, {kKeypadAdd}, {{1, 0, 43}}},  // silo 11 feeds no bin
                {{kKeypadAdd}, {}, {{0, 0, 0}}},
                {{}, {kKeypadSeparator}, {{1, 1, 44}}},
                {{A}, {}, {{0, 0, 0}}}}}),
    [](const auto& param) { return std::string(param.param.name); });

// Ending the panel while a chord is held: the key thread sends the zero write on its way out,
// so no silo stays open behind a panel that has gone.
TEST(ChordAtShutdown, IsReleasedBeforeTheThreadEnds) {
    ScopedBus bus;
    PlantFixture plant;
    CommandWatch watch(bus.name());  // before the program, so it sees every write
    auto child = LaunchSelectorPlant(plant);
    watch.SetKey(kKeyC, true);
    watch.SetKey(TopRow(2), true);
    ASSERT_EQ(watch.WaitFor(1, std::chrono::seconds(5)), (std::vector<Command>{{2, 3, 2}}));
    watch.SetKey(kDownArrow, true);
    ASSERT_EQ(watch.WaitFor(2, std::chrono::seconds(5)),
              (std::vector<Command>{{2, 3, 2}, {2, 3, 14}}));

    const auto run = plant.Finish(*child);
    EXPECT_EQ(run.process.exitCode, 0);
    EXPECT_EQ(watch.Commands(),
              (std::vector<Command>{{2, 3, 2}, {2, 3, 14}, {0, 0, 0}, {0, 0, 0}}));
    for (const char* line : {" TestSiloKeys[4,5].Terminate", " TestBinKeys[6,5].Terminate",
                             " TestBinFlushKeys[7,5].Terminate", " TestSiloKeys[1,0].Terminate"}) {
        EXPECT_NE(std::find(run.log.begin(), run.log.end(), line), run.log.end()) << line;
    }
    // The zero writes come from the key threads, before the plant link is released.
    EXPECT_EQ(run.closing.front(), "Logout Mem 0");
}

}  // namespace
}  // namespace vokrin_test
