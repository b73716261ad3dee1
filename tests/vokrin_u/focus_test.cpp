// The focus supervisor in the panel built in the test's own process: when the panel is shown and
// hidden, what the reason dialog lets the operator see, the window position, the PC-status
// input, the application title, and presses whose release can never come.

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "journal_record.h"
#include "panel_fixture.h"
#include "platform/gui/speed_button.h"
#include "platform/gui/text_label.h"
#include "unit1/form2.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/focus_thread.h"
#include "vokrin_u/image_led.h"
#include "vokrin_u/select_button.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/thread_measure.h"
#include "vokrin_u/universal_button.h"

VOKRIN_TEST_PANEL_APPLICATION();

namespace vokrin_test {
namespace {

namespace vu = vokrin_u;
using std::chrono::milliseconds;

// All four components, each with a switch (column 4k), a silo-open (4k+1), a bin-open (4k+2)
// and a bin-flush button (4k+3) in row 1; a universal button, an LED, a read-out and the
// PC-status button beside them.
constexpr const char* kComponents[] = {"Aggregate", "Cement", "Water", "Admixture"};
constexpr const char* kShort[] = {"AGG", "CEM", "WTR", "ADM"};
constexpr const char* kKeys[] = {"A", "C", "W", "D"};

std::string Layout(bool pcStatus = true) {
    std::string text = "[Picture]\r\nName=plant.png\r\nWidth=900\r\nHeight=449\r\n";
    const char* kinds[] = {"Switch", "SiloOpen", "BinOpen", "Flush"};
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 4; ++k) {
            text += "[" + std::to_string(4 * c + k) + "-1]\r\nType=" + kinds[k] +
                    "\r\nComponent=" + kComponents[c] + "\r\n";
            if (k > 0) {
                text += std::string("KeyComponent=") + kKeys[c] + "\r\n";
            }
        }
    }
    text +=
        "[0-3]\r\nType=Start\r\nComponent=Belt\r\n"
        "[LED1]\r\nColor=Green\r\nX=100\r\nY=300\r\nSignal=I_BeltRunning\r\n"
        "[MEASURE1]\r\nX=200\r\nY=300\r\nAnalogSignal=Cement\r\nPrecision=1\r\n"
        "[ListType]\r\nStart=6\r\n"
        "[NumComponent]\r\nAggregate=1\r\nCement=2\r\nWater=3\r\nAdmixture=4\r\nBelt=5\r\n"
        "[NumBin]\r\nBelt=1\r\n[KeyComponent]\r\nBelt=B\r\n";
    if (pcStatus) {
        text += "[2-5]\r\nType=PC_Status\r\n";
    }
    return text;
}

std::string Base(const std::string& pcInput = "7") {
    std::string text = "[BinaryInput_Signals]\r\nI_PC=" + pcInput + "\r\nI_BeltRunning=20\r\n";
    text += "[BinaryOutput_Signals]\r\n";
    for (int c = 0; c < 4; ++c) {
        for (int s = 1; s <= 2; ++s) {
            text += std::string("O_") + kShort[c] + std::to_string(s) +
                    "intoBin1=" + std::to_string(30 + 2 * c + s) + "\r\n";
        }
    }
    for (int c = 0; c < 4; ++c) {
        text += std::string("[") + kComponents[c] + "]\r\nBins=1\r\n[" + kComponents[c] +
                "_Bin1]\r\nSilos=2\r\nCorrespondingScale=" + std::to_string(c + 1) + "\r\n";
    }
    return text + "[AnalogInput_Signals]\r\nCement_Scale2=0\r\n";
}

class Supervisor : public PanelTest {
protected:
    void Build(bool reasonDialog, const std::string& layout = Layout(),
               const std::string& base = Base()) {
        plant_.SetIni("EnableReasonDialog", reasonDialog ? "1" : "0");
        PanelTest::Build(layout, base);
        dialog_ = std::make_unique<unit1::TForm2>();
        // The supervisor's start: the window put where the position file says, and hidden.
        ASSERT_TRUE(Wait([] { return vu::PanelFocus != nullptr && !vu::Form1->Shown(); }));
    }

    ~Supervisor() override {
        CloseForm();  // the supervisor uses the dialog until it has ended
        dialog_.reset();
    }

    void Operation(int value) { watch_->SetVariable("G_Operation", value); }

    bool WaitShown(bool shown) {
        return Wait([&] { return vu::Form1->Shown() == shown; });
    }

    // The journal's record types, in order, without the start-up's "init" and "init_done".
    std::vector<std::string> Records() const {
        std::vector<std::string> types;
        for (const auto& record : ReadJournal(vokrin_mem_u::EventsFileName)) {
            if (record.type != "init" && record.type != "init_done") {
                types.push_back(record.type);
            }
        }
        return types;
    }

    // Answers the open dialog with `radio` (and a note for "other").
    void Answer(QRadioButton* unit1::TForm2::*radio) {
        ASSERT_TRUE(Wait([&] { return dialog_->IsOpen(); })) << "the dialog did not open";
        (dialog_.get()->*radio)->setChecked(true);
        if (radio == &unit1::TForm2::radio_other) {
            dialog_->edit_note->setText(QStringLiteral("test"));
        }
        dialog_->button->click();
        ASSERT_FALSE(dialog_->IsOpen());
    }

    // Which selector controls are visible: kind letter and component number of each.
    static std::set<std::string> VisibleSelectors() {
        std::set<std::string> visible;
        const auto note = [&](QWidget* w, char kind, int comp) {
            if (w != nullptr && !w->isHidden()) {
                visible.insert(kind + std::to_string(comp));
            }
        };
        for (std::size_t x = 0; x <= vu::MAXX; ++x) {
            for (std::size_t y = 0; y <= vu::MAXY; ++y) {
                if (auto* sw = vu::Switch[x][y]) {
                    note(sw, 'w', sw->CompNum);
                    // The labels go with their switch.
                    EXPECT_EQ(sw->L->isHidden(), sw->isHidden());
                    EXPECT_EQ(sw->LB->isHidden(), sw->isHidden());
                }
                if (auto* b = vu::SiloOpenButton[x][y])
                    note(b, 's', b->CompNum);
                if (auto* b = vu::BinOpenButton[x][y])
                    note(b, 'b', b->CompNum);
                if (auto* b = vu::BinFlushButton[x][y])
                    note(b, 'f', b->CompNum);
            }
        }
        return visible;
    }

    // Universal buttons, LEDs, read-outs and the PC-status button are never hidden.
    void ExpectOthersVisible() const {
        EXPECT_FALSE(vu::UniversalButton[0][3]->isHidden());
        EXPECT_FALSE(vu::ImageLed[1]->isHidden());
        EXPECT_FALSE(vu::PC_StatusButton->isHidden());
        ASSERT_NE(vu::ThreadMeasure[1], nullptr);
        EXPECT_FALSE(static_cast<vu::TThreadMeasure*>(vu::ThreadMeasure[1])->Panel->isHidden());
    }

    std::unique_ptr<unit1::TForm2> dialog_;
};

std::set<std::string> All(const char* kinds, std::initializer_list<int> comps) {
    std::set<std::string> set;
    for (const char* k = kinds; *k != '\0'; ++k) {
        for (int c : comps) {
            set.insert(*k + std::to_string(c));
        }
    }
    return set;
}

TEST_F(Supervisor, EachReasonShowsItsControlsAndNoOthers) {
    Build(true);
    std::set<std::string> preparation = All("wsbf", {1, 3, 4});
    preparation.insert("b2");
    const struct {
        QRadioButton* unit1::TForm2::*radio;
        std::set<std::string> shown;
    } cases[] = {
        {&unit1::TForm2::radio_aggregate, All("wsbf", {1})},
        {&unit1::TForm2::radio_cement, All("wsbf", {2})},
        {&unit1::TForm2::radio_admixture, All("wsbf", {4})},  // the admixture is component 4
        {&unit1::TForm2::radio_water, All("wsbf", {3})},
        {&unit1::TForm2::radio_preparation, preparation},
        {&unit1::TForm2::radio_cleaning, preparation},
        {&unit1::TForm2::radio_pause, {}},
        {&unit1::TForm2::radio_other, All("wsbf", {1, 2, 3, 4})},
    };
    ASSERT_EQ(VisibleSelectors().size(), 16u);
    for (const auto& c : cases) {
        SCOPED_TRACE((dialog_.get()->*c.radio)->text().toStdString());
        Operation(2);
        ASSERT_TRUE(WaitShown(true));
        ASSERT_TRUE(Wait([&] { return dialog_->IsOpen(); }));
        EXPECT_EQ(VisibleSelectors(), std::set<std::string>{}) << "shown before the reason";
        if (c.radio == cases[0].radio) {
            // Not "on" before the operator has answered.
            EXPECT_EQ(form_->App().Title(), QStringLiteral("VO-Off"));
        }
        ExpectOthersVisible();
        Answer(c.radio);
        // The supervisor shows what the reason allows before it polls again, and so before it
        // hides the panel.
        Operation(0);
        ASSERT_TRUE(WaitShown(false));
        EXPECT_EQ(VisibleSelectors(), c.shown);
        ExpectOthersVisible();
    }
    const std::vector<std::string> cycle = {"unhide", "select_reason_success", "hide"};
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        expected.insert(expected.end(), cycle.begin(), cycle.end());
    }
    EXPECT_EQ(Records(), expected);
}

TEST_F(Supervisor, WithoutTheReasonDialogUnhidingChangesNoControl) {
    Build(false);
    vu::SiloOpenButton[5][1]->hide();  // hidden by something else: it stays so
    Operation(2);
    ASSERT_TRUE(WaitShown(true));
    Pause(milliseconds(300));
    EXPECT_FALSE(dialog_->IsOpen());
    std::set<std::string> expected = All("wsbf", {1, 2, 3, 4});
    expected.erase("s2");
    EXPECT_EQ(VisibleSelectors(), expected);
    EXPECT_EQ(Records(), std::vector<std::string>{"unhide"});
    EXPECT_EQ(form_->App().Title(), QStringLiteral("VO-On"));
}

TEST_F(Supervisor, OperationAboveOneShowsThePanelAndOneOrLessHidesIt) {
    Build(false);
    const struct {
        int operation;
        bool shown;
    } steps[] = {{1, false}, {2, true}, {1, false}, {255, true}, {255, true}, {0, false}};
    bool shown = false;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.operation);
        Operation(s.operation);
        if (s.shown != shown) {
            ASSERT_TRUE(WaitShown(s.shown));
        } else {
            Pause(milliseconds(200));  // several polls, in which nothing may change
        }
        shown = s.shown;
        EXPECT_EQ(vu::Form1->Shown(), s.shown);
        EXPECT_EQ(form_->isVisible(), s.shown);
    }
    EXPECT_EQ(Records(), (std::vector<std::string>{"unhide", "hide", "unhide", "hide"}));
    EXPECT_TRUE(HasRun(Log(), {"DEBUG: unhide"}));
    EXPECT_TRUE(HasRun(Log(), {"DEBUG: hide"}));
}

TEST_F(Supervisor, BothControlKeysShowThePanelOnceForAsLongAsTheyAreHeld) {
    Build(true);
    Operation(1);
    HoldKeys({162, 163}, true);
    Answer(&unit1::TForm2::radio_water);
    ASSERT_TRUE(WaitShown(false));
    Pause(milliseconds(1500));  // still held: no second showing
    EXPECT_FALSE(vu::Form1->Shown());
    EXPECT_EQ(Records(), (std::vector<std::string>{"unhide", "select_reason_success", "hide"}));

    // One key alone does nothing; letting go and pressing both again rearms the gesture. The
    // supervisor must see the key let go at one poll at least: many polls' time.
    HoldKeys({163}, false);
    Pause(milliseconds(1000));
    EXPECT_FALSE(dialog_->IsOpen());
    HoldKeys({163}, true);
    Answer(&unit1::TForm2::radio_pause);
    HoldKeys({162, 163}, false);
    ASSERT_TRUE(WaitShown(false));
    EXPECT_EQ(Records().size(), 6u);
}

TEST_F(Supervisor, ThePositionIsSavedAtHideAndReadAtUnhide) {
    Build(false);
    // The start put the window where the (missing) position file says: 100, 100.
    EXPECT_EQ(form_->pos(), QPoint(100, 100));
    Operation(2);
    ASSERT_TRUE(WaitShown(true));
    form_->move(300, 200);  // the operator moves the window
    Operation(0);
    ASSERT_TRUE(WaitShown(false));
    EXPECT_EQ(ReadFile(plant_ / "data/position.ini"), "[Position]\r\nTop=200\r\nLeft=300\r\n");

    Operation(2);
    ASSERT_TRUE(WaitShown(true));
    EXPECT_EQ(form_->pos(), QPoint(300, 200));

    // Read anew at every unhide, and kept on the screen's coordinate range.
    Operation(0);
    ASSERT_TRUE(WaitShown(false));
    WriteFile(plant_ / "data/position.ini", "[Position]\r\nTop=-2147483648\r\nLeft=40\r\n");
    Operation(2);
    ASSERT_TRUE(WaitShown(true));
    EXPECT_EQ(form_->x(), 40);
    EXPECT_LT(form_->y(), 0);  // saturated, never wrapped around to the other side
    EXPECT_GE(form_->y(), -32767);
}

TEST_F(Supervisor, AWindowShownByAnythingElseIsHiddenAtTheNextPoll) {
    Build(false);
    form_->move(120, 130);
    form_->show();
    ASSERT_TRUE(WaitShown(false));
    EXPECT_EQ(Records(), std::vector<std::string>{"hide"});
    EXPECT_EQ(ReadFile(plant_ / "data/position.ini"), "[Position]\r\nTop=130\r\nLeft=120\r\n");
}

TEST_F(Supervisor, TheTitleIsOffUntilTheFirstUnhideAndOnFromThen) {
    Build(false);
    EXPECT_EQ(form_->App().Title(), QStringLiteral("VO-Off"));
    Operation(2);
    ASSERT_TRUE(Wait([&] { return form_->App().Title() == QStringLiteral("VO-On"); }));
    Operation(0);
    ASSERT_TRUE(WaitShown(false));
    Pause(milliseconds(100));
    EXPECT_EQ(form_->App().Title(), QStringLiteral("VO-On"));
    EXPECT_EQ(form_->windowTitle(), QStringLiteral("Vokrin"));  // never the application title
}

TEST_F(Supervisor, ThePcStatusButtonFollowsItsInput) {
    Build(false, Layout(), Base("-7"));  // the absolute value: DI_007
    const auto log = Log();
    EXPECT_TRUE(HasRun(log, {"   I_PC                              DI_007"}));
    const auto shows = [](int entry) {
        return vu::PC_StatusButton->Glyph() ==
               vu::SiloOpenSwitchBmp[static_cast<std::size_t>(entry)];
    };
    EXPECT_TRUE(shows(1));
    for (const int value : {1, 0, 5, 0}) {
        SCOPED_TRACE(value);
        watch_->SetVariable("DI_007", value);
        EXPECT_TRUE(Wait([&] { return shows(value != 0 ? 2 : 1); }));
    }
}

TEST_F(Supervisor, WithoutAPcStatusCellTheInputChangesNothing) {
    Build(false, Layout(/*pcStatus=*/false), Base("255"));
    EXPECT_EQ(vu::PC_StatusButton, nullptr);
    // Without a signal line; the input DI_255 is followed all the same.
    for (const auto& line : Log()) {
        EXPECT_NE(line.rfind("   I_PC", 0), 0u) << line;
    }
    watch_->SetVariable("DI_255", 1);
    Pause(milliseconds(200));
    watch_->SetVariable("DI_255", 0);
    Pause(milliseconds(200));
    CloseForm();
    // The supervisor went on polling to the end, and nothing was reported.
    const auto log = Log();
    EXPECT_TRUE(HasRun(log, {"*** Focus Terminated "}));
    for (const auto& line : log) {
        EXPECT_NE(line.rfind("ERROR", 0), 0u) << line;
        EXPECT_NE(line.rfind("WARNING", 0), 0u) << line;
    }
}

// A press on a button whose release can never come ends as a release would.
TEST_F(Supervisor, APressOnAHiddenPanelIsReleased) {
    Build(false);
    Operation(2);
    ASSERT_TRUE(WaitShown(true));
    auto* silo = vu::SiloOpenButton[5][1];
    QTest::mousePress(silo, Qt::LeftButton);
    ASSERT_EQ(WaitForCommands(1).size(), 1u);
    Operation(0);  // the panel goes while the button is held
    ASSERT_TRUE(WaitShown(false));
    const auto commands = WaitForCommands(2);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1], (Command{0, 0, 0}));
    QTest::mouseRelease(silo, Qt::LeftButton);  // should it come after all: nothing more
    Pause(milliseconds(200));
    EXPECT_EQ(Commands().size(), 2u);
}

TEST_F(Supervisor, APressHeldAtTheEndIsReleased) {
    Build(false);
    Operation(2);
    ASSERT_TRUE(WaitShown(true));
    QTest::mousePress(vu::BinOpenButton[6][1], Qt::LeftButton);
    ASSERT_EQ(WaitForCommands(1).size(), 1u);
    CloseForm();
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1], (Command{0, 0, 0}));
}

// A showing the supervisor is waiting to hand over when the window closes at the end is dropped.
TEST_F(Supervisor, AShowingPendingAtTheCloseIsDropped) {
    Build(false);
    Operation(2);  // the event loop does not turn: the supervisor waits to show the window
    std::this_thread::sleep_for(milliseconds(200));
    form_->close();
    CloseForm();  // serves the hand-overs while it joins the workers
    EXPECT_EQ(std::ranges::count(Records(), "unhide"), 0);
    EXPECT_FALSE(HasRun(Log(), {"DEBUG: unhide"}));
}

// The display gone: the press held is released before the workers end, and a hand-over the
// supervisor is waiting for (here the hide) never runs.
TEST_F(Supervisor, LosingTheDisplayReleasesThePressAndRunsNoHandOver) {
    Build(false);
    Operation(2);
    // The title comes last: after it the supervisor waits for nothing.
    ASSERT_TRUE(Wait([&] { return form_->App().Title() == QStringLiteral("VO-On"); }));
    QTest::mousePress(vu::BinOpenButton[6][1], Qt::LeftButton);
    ASSERT_EQ(WaitForCommands(1).size(), 1u);
    // The event loop no longer turns: the supervisor saves the position, then waits for the GUI
    // thread to hide the window.
    Operation(0);
    const auto position = plant_ / "data/position.ini";
    for (int i = 0; i < 5000 && !std::filesystem::exists(position); ++i) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_TRUE(std::filesystem::exists(position));
    form_->ShutDownWithoutDisplay();
    EXPECT_EQ(Records(), std::vector<std::string>{"unhide"});
    const auto commands = Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1], (Command{0, 0, 0}));
}

// The whole panel while the supervisor hides and shows it again and again, the operator answers
// the dialog, chords are held and the indicators change: for ThreadSanitizer.
class SupervisorConcurrency : public Supervisor {};

TEST_F(SupervisorConcurrency, HidesAndShowsWhileEveryThreadPolls) {
    Build(true);
    std::atomic<bool> stop{false};
    std::thread plantSide([&] {
        CommandWatch plant(bus_.name());
        for (int n = 0; !stop.load(); ++n) {
            plant.SetVariable("G_Operation", n % 4 < 2 ? 2 : 0);
            plant.SetVariable("DI_020", n % 2);         // the LED
            plant.SetVariable("DI_007", n % 3 == 0);    // the PC-status input
            plant.SetVariable("AI_00", n * 37 % 1000);  // the read-out
            for (const int key :
                 std::initializer_list<int>{'C', '1', 'B', 97}) {  // cement silo 1, belt start
                plant.SetKey(key, n % 3 != 2);
            }
            std::this_thread::sleep_for(milliseconds(70));
        }
        for (const int key : std::initializer_list<int>{'C', '1', 'B', 97}) {
            plant.SetKey(key, false);
        }
    });
    int answered = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) {
        if (dialog_->IsOpen()) {
            dialog_->edit_note->setText(QStringLiteral("x"));
            dialog_->button->click();
            ++answered;
        }
        Pause(milliseconds(20));
    }
    stop = true;
    plantSide.join();
    const auto records = Records();
    const auto count = [&](const char* type) { return std::ranges::count(records, type); };
    EXPECT_GE(count("unhide"), 3);
    EXPECT_LE(count("unhide") - count("hide"), 1);
    EXPECT_EQ(count("select_reason_success"), answered);
}

}  // namespace
}  // namespace vokrin_test
