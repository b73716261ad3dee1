// The focus supervisor end to end on the offscreen platform: the real program in a fixture plant,
// "G_Operation", the Control keys and the PC-status input set on the test's plant bus; what the
// supervisor did is read from the log and the event journal. Its windows on a real X server are
// supervision_x11_test.cpp's.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plant_fixture.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

constexpr int kLeftControl = 162;
constexpr int kRightControl = 163;

std::ptrdiff_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

bool HasSubstring(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != line.npos; });
}

// The types of the journal's records so far that the supervisor and the reason dialog write.
std::vector<std::string> PanelRecords(const PlantFixture& plant) {
    std::vector<std::string> types;
    for (const JournalRecord& record : plant.Journal()) {
        if (WrittenBySupervisor(record)) {
            types.push_back(record.type);
        }
    }
    return types;
}

TEST(Supervision, GOperationAndBothControlKeysDecideWhenThePanelIsShown) {
    ScopedBus bus;
    PlantFixture plant;
    CommandWatch watch(bus.name());
    watch.SetVariable("G_Operation", 0);
    auto child = plant.Launch();
    ASSERT_TRUE(child->Running()) << ::testing::PrintToString(plant.LogSoFar());

    // Without the reason dialog, both Control keys show the panel for the one poll at which they
    // are first seen held: an "unhide" and a "hide" at once.
    const struct {
        int operation;
        bool controls;  // both Control keys held
        std::vector<std::string> records;
    } steps[] = {
        {0, false, {}},         {1, false, {}},
        {2, false, {"unhide"}}, {255, false, {}},
        {0, false, {"hide"}},   {255, false, {"unhide"}},
        {1, false, {"hide"}},   {1, true, {"unhide", "hide"}},
        {2, true, {"unhide"}},  {2, false, {}},
        {0, false, {"hide"}},   {0, true, {"unhide", "hide"}},
    };
    std::vector<std::string> expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << "G_Operation " << step.operation
                                          << (step.controls ? ", both Controls" : ""));
        watch.SetVariable("G_Operation", step.operation);
        watch.SetKey(kLeftControl, step.controls);
        watch.SetKey(kRightControl, step.controls);
        expected.insert(expected.end(), step.records.begin(), step.records.end());
        WaitUntil([&] { return PanelRecords(plant) == expected; }, 5s);
        std::this_thread::sleep_for(kSettle);  // nine polls: no further record follows
        ASSERT_EQ(PanelRecords(plant), expected);
        const auto log = plant.LogSoFar();
        EXPECT_EQ(Count(log, "DEBUG: unhide"),
                  std::count(expected.begin(), expected.end(), "unhide"));
        EXPECT_EQ(Count(log, "DEBUG: hide"), std::count(expected.begin(), expected.end(), "hide"));
    }
    const auto run = plant.Finish(*child);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
}

TEST(Supervision, ANegativePcStatusInputIsTakenByItsAbsoluteValue) {
    const struct {
        const char* name;
        std::string layout;
        bool cell;
    } cases[] = {
        {"with a PC-status cell", std::string(kEmptyLayout) + "[2-2]\r\nType=PC_Status\r\n", true},
        {"without one", kEmptyLayout, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedBus bus;
        PlantFixture plant;
        WriteFile(plant / "data/vokrin.cfg", c.layout);
        WriteFile(plant / "base.ini", "[BinaryInput_Signals]\r\nI_PC=-7\r\n");
        CommandWatch watch(bus.name());
        watch.SetVariable("G_Operation", 2);
        watch.SetVariable("DI_007", 0);
        auto child = plant.Launch();
        ASSERT_TRUE(child->Running()) << ::testing::PrintToString(plant.LogSoFar());

        // The identifier the plant bus gave DI_007, from its listing ("ID NAME VALUE").
        std::string identifier;
        std::istringstream listing(RunProcess({PlantToolBinary(), "show"}).out);
        for (std::string id, name, value; listing >> id >> name >> value;) {
            if (name == "DI_007") {
                identifier = id;
            }
        }
        ASSERT_FALSE(identifier.empty());

        // Each value held for several polls, so that the supervisor sees every flip.
        for (const int value : {1, 0, 1, 0, 1}) {
            watch.SetVariable("DI_007", value);
            std::this_thread::sleep_for(200ms);
        }
        const auto run = plant.Finish(*child);
        EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
        EXPECT_EQ(Count(run.log, "   I_PC                              DI_007"), 1);
        EXPECT_EQ(Count(run.log, "   StatusPCIndex  " + identifier), 1);
        EXPECT_EQ(Count(run.log, "IniSection 2-2"), c.cell ? 1 : 0);
        EXPECT_FALSE(HasSubstring(run.log, "ERROR")) << ::testing::PrintToString(run.log);
        EXPECT_TRUE(run.process.err.empty()) << run.process.err;
        ExpectWholeShutdown(run);
    }
}

// Closing the window at the end hides it while the plant is still in manual operation: that must
// not read as a new showing.
TEST(Supervision, TheEndInManualOperationIsNoNewUnhide) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ScopedBus bus;
        PlantFixture plant;
        CommandWatch watch(bus.name());
        watch.SetVariable("G_Operation", 2);
        auto child = plant.Launch();
        ASSERT_TRUE(WaitUntil([&] { return !PanelRecords(plant).empty(); }, 10s));
        const auto result = plant.Finish(*child);
        EXPECT_EQ(result.process.exitCode, 0) << result.process.err;
        EXPECT_EQ(PanelRecords(plant), std::vector<std::string>{"unhide"});
        EXPECT_EQ(Count(result.log, "DEBUG: unhide"), 1);
        ExpectWholeShutdown(result);
    }
}

TEST(Supervision, AQuitFileEndsTheProgramWhileTheReasonDialogIsOpen) {
    ScopedBus bus;
    PlantFixture plant;
    plant.SetIni("EnableReasonDialog", "1");
    CommandWatch watch(bus.name());
    watch.SetVariable("G_Operation", 2);
    auto child = plant.Launch();
    ASSERT_TRUE(child->Running()) << ::testing::PrintToString(plant.LogSoFar());
    ASSERT_TRUE(WaitUntil([&] { return !PanelRecords(plant).empty(); }, 10s));

    // The dialog is open: the supervisor waits for it and leaves the panel shown, whatever the
    // plant says meanwhile.
    watch.SetVariable("G_Operation", 0);
    std::this_thread::sleep_for(kSettle);
    ASSERT_EQ(PanelRecords(plant), std::vector<std::string>{"unhide"});

    WriteFile(plant / "quit", "");
    EXPECT_TRUE(WaitUntil([&] { return !child->Running(); }, 10s));
    const auto run = plant.Finish(*child, /*quit=*/false);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_EQ(Count(run.log, "INFO: quit file found, exiting..."), 1);
    ExpectWholeShutdown(run);
}

}  // namespace
}  // namespace vokrin_test
