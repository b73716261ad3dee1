// The focus supervisor's windows as other programs on the station see them: the real program on
// a virtual X server of the test's own (Xvfb, no window manager), "G_Operation" and the Control
// keys set on the test's plant bus, the reason dialog answered with real mouse clicks and the
// windows found, moved and measured with xdotool.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plant_fixture.h"
#include "selector_plant.h"
#include "test_support.h"
#include "virtual_display.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

constexpr int kLeftControl = 162;
constexpr int kRightControl = 163;

// The records of the journal so far that the supervisor and the reason dialog write, with "t"
// replaced by T.
std::vector<std::string> PanelRecords(const PlantFixture& plant) {
    std::vector<std::string> records;
    for (const JournalRecord& record : plant.Journal()) {
        if (WrittenBySupervisor(record)) {
            records.push_back(record.text);
        }
    }
    return records;
}

const std::string kUnhide = R"({"t": T, "type": "unhide"})";
const std::string kHide = R"({"t": T, "type": "hide"})";

// A virtual display, a plant bus and a fixture plant, and the program started on them.
class SupervisionOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_.Start()) << "no Xvfb came up";
        watch_ = std::make_unique<CommandWatch>(bus_.name());
    }

    CommandWatch& watch() { return *watch_; }

    void Launch() {
        ProcessOptions options;
        options.environment = display_.Environment();
        child_ = plant_.Launch(options);
        ASSERT_TRUE(child_->Running()) << ::testing::PrintToString(plant_.LogSoFar()) << "\n"
                                       << child_->Wait(0s).err;
    }

    // What an xdotool query printed, a line each; nothing when it failed, as a search that finds
    // nothing does.
    std::vector<std::string> Xdo(const std::vector<std::string>& arguments) const {
        return SplitLines(display_.Xdotool(arguments, 10s).out);
    }

    // An xdotool action, which must succeed.
    void Act(const std::vector<std::string>& arguments) const {
        const ProcessResult result = display_.Xdotool(arguments, 10s);
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(arguments) << ": " << result.err;
    }

    // Every window whose name matches `pattern`, mapped or not.
    std::vector<std::string> Named(const std::string& pattern) const {
        return Xdo({"search", "--name", pattern});
    }

    // The one viewable window named exactly `name`, waited for; "" when none came. The panel is
    // up from its construction until the supervisor's first poll hides it, so a test looks for it
    // only after the "unhide" record.
    std::string Viewable(const std::string& name) const {
        std::vector<std::string> found;
        WaitUntil(
            [&] {
                return (found = Xdo({"search", "--onlyvisible", "--name", "^" + name + "$"}))
                           .size() == 1;
            },
            10s);
        return found.size() == 1 ? found.front() : std::string();
    }

    // The window's top-left corner on the screen.
    std::optional<std::pair<int, int>> Origin(const std::string& window) const {
        std::map<std::string, int> values;
        for (const auto& line : Xdo({"getwindowgeometry", "--shell", window})) {
            const auto equals = line.find('=');
            if (equals != line.npos) {
                values[line.substr(0, equals)] = std::stoi(line.substr(equals + 1));
            }
        }
        if (!values.contains("X") || !values.contains("Y")) {
            return std::nullopt;
        }
        return std::pair{values["X"], values["Y"]};
    }

    // Waits until the window's top-left corner is at (x, y); whether it came there.
    bool ComesTo(const std::string& window, int x, int y) const {
        return WaitUntil([&] { return Origin(window) == std::pair{x, y}; }, 10s);
    }

    // A left click at (x, y) of `window`'s client area.
    void Click(const std::string& window, int x, int y) const {
        Act({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    }

    // Waits until the journal's panel records are `expected`, then a settle more, and checks that
    // nothing followed.
    void ExpectRecords(const std::vector<std::string>& expected) const {
        WaitUntil([&] { return PanelRecords(plant_) == expected; }, 10s);
        std::this_thread::sleep_for(kSettle);
        EXPECT_EQ(PanelRecords(plant_), expected) << ::testing::PrintToString(plant_.LogSoFar());
    }

    VirtualDisplay display_;
    ScopedBus bus_;
    PlantFixture plant_;
    std::unique_ptr<CommandWatch> watch_;
    std::unique_ptr<ChildProcess> child_;
};

// The reason dialog's controls, in its client area.
constexpr std::pair<int, int> kCementRadio{30, 56};
constexpr std::pair<int, int> kNoteField{70, 203};
constexpr std::pair<int, int> kOkButton{202, 228};
const std::string kDialogTitle = "Zvolte důvod";

TEST_F(SupervisionOnX11, BothControlKeysShowThePanelOnceAndTheGestureRearms) {
    plant_.SetIni("EnableReasonDialog", "1");
    watch().SetVariable("G_Operation", 1);
    ASSERT_NO_FATAL_FAILURE(Launch());

    const auto pressed = std::chrono::steady_clock::now();
    watch().SetKey(kLeftControl, true);
    watch().SetKey(kRightControl, true);
    std::vector<std::string> expected = {kUnhide};
    ExpectRecords(expected);
    std::string dialog = Viewable(kDialogTitle);
    ASSERT_NE(dialog, "");
    EXPECT_EQ(Origin(dialog), (std::pair{350, 212}));

    // "Other", checked afresh, needs a note: OK without one is refused and the dialog stays.
    Click(dialog, kOkButton.first, kOkButton.second);
    expected.push_back(
        R"({"t": T, "type": "select_reason_failure", "reason": "other", "note": ""})");
    ExpectRecords(expected);
    // Until a reason is accepted the application title stays off.
    EXPECT_EQ(Named("^VO-Off$").size(), 1u);
    EXPECT_EQ(Named("^VO-On$"), std::vector<std::string>{});
    Click(dialog, kCementRadio.first, kCementRadio.second);
    Click(dialog, kOkButton.first, kOkButton.second);
    // Answered, the panel goes again at the next poll: the keys, still held, showed it once.
    expected.push_back(
        R"({"t": T, "type": "select_reason_success", "reason": "cement", "note": ""})");
    expected.push_back(kHide);
    ExpectRecords(expected);
    EXPECT_EQ(Named("^VO-On$").size(), 1u);
    EXPECT_EQ(Named("^VO-Off$"), std::vector<std::string>{});
    std::this_thread::sleep_until(pressed + 2s);
    EXPECT_EQ(PanelRecords(plant_), expected);

    // Let go and pressed again: shown again, the dialog open anew with "other" checked. A note
    // typed and Enter answer it.
    watch().SetKey(kLeftControl, false);
    watch().SetKey(kRightControl, false);
    std::this_thread::sleep_for(kSettle);
    watch().SetKey(kLeftControl, true);
    watch().SetKey(kRightControl, true);
    expected.push_back(kUnhide);
    ExpectRecords(expected);
    dialog = Viewable(kDialogTitle);
    ASSERT_NE(dialog, "");
    Click(dialog, kNoteField.first, kNoteField.second);
    Act({"type", R"(a"b\c)"});
    Act({"key", "Return"});
    expected.push_back(
        R"({"t": T, "type": "select_reason_success", "reason": "other", "note": "a\"b\\c"})");
    expected.push_back(kHide);
    ExpectRecords(expected);

    const auto run = plant_.Finish(*child_);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
}

TEST_F(SupervisionOnX11, TheApplicationTitleSaysOffUntilTheFirstUnhideAndOnAfterIt) {
    watch().SetVariable("G_Operation", 0);
    ASSERT_NO_FATAL_FAILURE(Launch());
    std::vector<std::string> title;
    ASSERT_TRUE(WaitUntil([&] { return (title = Named("^VO-Off$")).size() == 1; }, 10s));
    std::this_thread::sleep_for(kSettle);  // hidden, it stays off
    EXPECT_EQ(Named("^VO-Off$"), title);
    EXPECT_EQ(Named("^VO-On$"), std::vector<std::string>{});

    watch().SetVariable("G_Operation", 2);
    ExpectRecords({kUnhide});
    const std::string main = Viewable("Vokrin");
    ASSERT_NE(main, "");
    ASSERT_TRUE(WaitUntil([&] { return Named("^VO-On$") == title; }, 10s))
        << ::testing::PrintToString(Named("VO-"));
    EXPECT_EQ(Named("^VO-Off$"), std::vector<std::string>{});
    // The title is a window of its own: no other window's name mentions it.
    EXPECT_EQ(Named("VO-"), title);
    EXPECT_NE(main, title.front());
    EXPECT_EQ(Xdo({"getwindowname", main}), std::vector<std::string>{"Vokrin"});

    // Hidden again, the title stays on.
    watch().SetVariable("G_Operation", 0);
    ExpectRecords({kUnhide, kHide});
    EXPECT_EQ(Named("VO-"), title);
    EXPECT_EQ(Named("^VO-On$"), title);

    const auto run = plant_.Finish(*child_);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
}

TEST_F(SupervisionOnX11, HidingSavesThePositionAndShowingRestoresIt) {
    watch().SetVariable("G_Operation", 2);
    ASSERT_NO_FATAL_FAILURE(Launch());
    ExpectRecords({kUnhide});
    std::string main = Viewable("Vokrin");
    ASSERT_NE(main, "");
    EXPECT_TRUE(ComesTo(main, 100, 100)) << "without a position file it goes to 100, 100";

    Act({"windowmove", main, "300", "200"});
    ASSERT_TRUE(ComesTo(main, 300, 200));
    std::this_thread::sleep_for(kSettle);  // the program takes in the move
    watch().SetVariable("G_Operation", 0);
    ExpectRecords({kUnhide, kHide});
    EXPECT_EQ(ReadFile(plant_ / "data/position.ini"), "[Position]\r\nTop=200\r\nLeft=300\r\n");

    WriteFile(plant_ / "data/position.ini", "[Position]\r\nLeft=40\r\nTop=30\r\n");
    watch().SetVariable("G_Operation", 2);
    ExpectRecords({kUnhide, kHide, kUnhide});
    main = Viewable("Vokrin");
    ASSERT_NE(main, "");
    EXPECT_TRUE(ComesTo(main, 40, 30)) << ::testing::PrintToString(Origin(main));

    const auto run = plant_.Finish(*child_);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
    EXPECT_EQ(ReadFile(plant_ / "data/position.ini"), "[Position]\r\nLeft=40\r\nTop=30\r\n");
}

TEST_F(SupervisionOnX11, LosingTheDisplayShutsDownInOrderWithExitStatus1) {
    watch().SetVariable("G_Operation", 2);
    ASSERT_NO_FATAL_FAILURE(Launch());
    ExpectRecords({kUnhide});

    display_.Kill();
    const auto run = plant_.Finish(*child_, /*quit=*/false);
    EXPECT_FALSE(run.process.timedOut);
    EXPECT_EQ(run.process.exitCode, 1);
    const std::string reason =
        "ERROR: display connection lost: The X11 connection broke (error 1). Did the X11 server "
        "die?; shutting down";
    // The program says it once on its standard error, after the widget set's own words.
    const auto err = SplitLines(run.process.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(std::count_if(err.begin(), err.end(),
                            [](const std::string& line) { return line.rfind("vokrin: ", 0) == 0; }),
              1)
        << run.process.err;
    EXPECT_EQ(err.back(), "vokrin: " + reason);
    const auto said = std::find(run.log.begin(), run.log.end(), reason);
    ASSERT_NE(said, run.log.end()) << ::testing::PrintToString(run.log);
    EXPECT_LT(said, std::find(run.log.begin(), run.log.end(), "--------destroy----------"));
    ExpectWholeShutdown(run);
}

// A press whose release can never come, because the panel goes while the button is held, still
// ends in the release's zero write.
TEST_F(SupervisionOnX11, AButtonHeldWhenThePanelHidesIsReleased) {
    WriteFile(plant_ / "data/vokrin.cfg", kSelectorLayout);
    WriteFile(plant_ / "base.ini", kSelectorBase);
    watch().SetVariable("G_Operation", 2);
    ASSERT_NO_FATAL_FAILURE(Launch());
    ExpectRecords({kUnhide});
    const std::string main = Viewable("Vokrin");
    ASSERT_NE(main, "");

    // The cement silo-open button of cell 4-5 (56 pixels a cell); the switch is at its first
    // silo, which feeds bin 2.
    Act({"mousemove", "--window", main, std::to_string(4 * 56 + 12), std::to_string(5 * 56 + 12),
         "mousedown", "1"});
    const std::vector<Command> pressed = {{2, 2, 1}};
    EXPECT_EQ(watch().WaitFor(1, 10s), pressed);
    watch().SetVariable("G_Operation", 0);
    ExpectRecords({kUnhide, kHide});
    const std::vector<Command> released = {{2, 2, 1}, {0, 0, 0}};
    EXPECT_EQ(watch().WaitFor(2, 10s), released);
    Act({"mouseup", "1"});
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(watch().Commands(), released);

    const auto run = plant_.Finish(*child_);
    EXPECT_EQ(run.process.exitCode, 0) << run.process.err;
}

}  // namespace
}  // namespace vokrin_test
