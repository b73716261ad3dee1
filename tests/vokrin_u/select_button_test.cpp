// The silo-open, bin-open and bin-flush buttons: Init's checks and lines, and what their mouse
// presses write to the plant.

#include "vokrin_u/select_button.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "panel_fixture.h"
#include "selector_plant.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/vocabulary.h"

// Builds a whole panel from a layout and checks its select buttons from three sides: the log lines
// written during construction, the tables that hold each button and key thread by column and row,
// and the command writes seen on the plant bus. Build() has to run first, since it fills the
// tables the tests read. The mouse tests share one switch, Switch[3][5], whose position decides
// the silo and bin the buttons send. Commands() returns every write since the panel was built, so
// those tests extend one expected list row by row and compare order as well as content.
VOKRIN_TEST_PANEL_APPLICATION();

namespace {

using namespace vokrin_test;
namespace vu = vokrin_u;

class SelectButtons : public PanelTest {};

TEST_F(SelectButtons, EachKindIsBuiltWithItsPictureHintAndKeyThread) {
    // The dictionary must be on disk before Build(), which creates the buttons with their hints.
    // It is single-byte text: \xf8 is "ř", \xed "í" and \xe1 "á". BinOpen is left out on purpose
    // of the check below, where its hint is the bare key. A hex escape swallows any hex digits
    // after it, so a new word needs care if a letter from a to f follows one.
    WriteFile(plant_ / "lang/cz/vokrin.cz",
              "[Dictionary]\r\nSiloOpen=Otev\xf8\xedt silo\r\nBinFlush=Vyplachov\xe1n\xed\r\n");
    Build(kSelectorLayout, kSelectorBase);
    const auto log = Log();
    // A run must match without gaps, so its last entries also pin what follows the button: the
    // next section or the next heading. run[1] is the section line and names the failing run.
    for (const auto& run : std::vector<std::vector<std::string>>{
             {"{SiloOpen}", "IniSection 1-0", "   ComponentNum 1", "   SwitchX 0", "   SwitchY 0",
              "   ComponentKey A(65)", "Create ButtonSelectOpen 1-0 : 0-0", "", "IniSection 4-5"},
             {"{BinOpen}", "IniSection 6-5", "   ComponentNum 2", "   SwitchX 3", "   SwitchY 5",
              "   ComponentKey C(67)", "Create ButtonOpenBin 6-5 : 3-5", ""},
             {"{BinFlush}", "IniSection 7-5", "   ComponentNum 2", "   SwitchX 3", "   SwitchY 5",
              "   ComponentKey C(67)", "Create ButtonFlushBin 7-5 : 3-5", "", "{PC_Status}"}}) {
        EXPECT_TRUE(HasRun(log, run)) << run[1] << "\n" << Joined(log);
    }

    struct Built {
        vu::TSpeedButtonSelect* button;
        vu::WorkerThread* thread;
        const QImage& released;
        QString hint;
        int column;
    };
    // The rows copy pointers out of the tables, so this array has to come after Build(). The silo
    // button at 1-0 is not listed because it belongs to Switch[0][0], while the loop expects row 5
    // and Switch[3][5].
    const Built built[] = {
        {vu::SiloOpenButton[4][5], vu::TestSiloKeys[4][5], vu::SiloOpenSwitchBmp[0],
         QString::fromUtf8("Otevřít silo"), 4},
        {vu::SiloOpenButton[5][5], vu::TestSiloKeys[5][5], vu::SiloOpenSwitchBmp[0],
         QString::fromUtf8("Otevřít silo"), 5},
        {vu::BinOpenButton[6][5], vu::TestBinKeys[6][5], vu::BinOpenButtonBmp[0], "BinOpen", 6},
        {vu::BinFlushButton[7][5], vu::TestBinFlushKeys[7][5], vu::FlushButtonBmp[0],
         QString::fromUtf8("Vyplachování"), 7},
    };
    for (const Built& b : built) {
        ASSERT_NE(b.button, nullptr);
        EXPECT_NE(b.thread, nullptr);
        EXPECT_EQ(b.button->Glyph(), b.released);
        EXPECT_EQ(b.button->Hint(), b.hint);
        EXPECT_EQ(b.button->parentWidget(), form_.get());
        // Cells lie 56 pixels apart and a button fills 49 of them: column 4, row 5 is at 224, 280
        // within the form.
        EXPECT_EQ(b.button->geometry(), QRect(b.column * 56, 5 * 56, 49, 49));
        EXPECT_EQ(b.button->LinkedSwitch(), vu::Switch[3][5]);
    }
    // Five buttons, at 1-0, 4-5, 5-5, 6-5 and 7-5, plus the supervisor make six.
    EXPECT_EQ(vu::Workers.size(), 6u);  // one key thread per button, and the focus supervisor
}

// One faulty button added to the otherwise sound selector plant. The last entry of `lines` is what
// the log goes on with, which shows that no "Create" line followed the error and that construction
// continued.
struct RefusedCase {
    const char* name;
    std::string cell;                // the button's section 6-6
    std::string numbers;             // more lines of "NumComponent"
    std::vector<std::string> lines;  // consecutive lines of the log
};

// Lets GoogleTest print a case by its name; it must stay in the namespace of RefusedCase to be
// found.
std::ostream& operator<<(std::ostream& out, const RefusedCase& c) {
    return out << c.name;
}

class RefusedButton : public PanelTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedButton, IsNeitherShownNorPolled) {
    const RefusedCase& c = GetParam();
    // The order matters: `numbers` carries no heading of its own and joins the section that
    // kSelectorNumbers leaves open at its end.
    Build(std::string(kSelectorCells) + "[6-6]\r\n" + c.cell + kSelectorNumbers + c.numbers,
          kSelectorBase);
    const auto log = Log();
    EXPECT_TRUE(HasRun(log, c.lines)) << Joined(log);
    EXPECT_EQ(vu::BinOpenButton[6][6], nullptr);
    EXPECT_EQ(vu::TestBinKeys[6][6], nullptr);
    EXPECT_EQ(vu::BinFlushButton[6][6], nullptr);
    EXPECT_EQ(vu::TestBinFlushKeys[6][6], nullptr);
    EXPECT_EQ(vu::SiloOpenButton[6][6], nullptr);
    EXPECT_EQ(vu::TestSiloKeys[6][6], nullptr);
    EXPECT_EQ(vu::Workers.size(), 6u);  // the selector plant's own buttons and the supervisor
    // Null table entries alone would not reveal a widget left on the form, so the children are
    // searched for one at the cell's corner, 336, 336.
    for (QWidget* child : form_->findChildren<QWidget*>()) {
        EXPECT_NE(child->geometry().topLeft(), QPoint(6 * 56, 6 * 56)) << "something was shown";
    }
}

// The cases fail at successive checks. A missing component logs no number line and an unknown one
// logs "ComponentNum Error"; both then look for the switch of component 0. Numbers 3 and 200 are
// read well but have no switch. The last case finds its switch at 3-5 and is refused for its key
// alone. The names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedButton,
    ::testing::Values(RefusedCase{"NoComponent",
                                  "Type=BinOpen\r\nKeyComponent=C\r\n",
                                  "",
                                  {"IniSection 6-6", "   ComponentSwitch:0 =nil Error",
                                   "{BinFlush}"}},
                      RefusedCase{"AnUnknownComponent",
                                  "Type=Flush\r\nComponent=Sand\r\nKeyComponent=C\r\n",
                                  "",
                                  {"IniSection 6-6", "   ComponentNum Error",
                                   "   ComponentSwitch:0 =nil Error", "IniSection 7-5"}},
                      RefusedCase{"AComponentWithoutASwitch",
                                  "Type=SiloOpen\r\nComponent=Water\r\nKeyComponent=W\r\n",
                                  "Water=3\r\n",
                                  {"IniSection 6-6", "   ComponentNum 3",
                                   "   ComponentSwitch:3 =nil Error", "{BinOpen}"}},
                      RefusedCase{"AComponentNumberPastTheSwitches",
                                  "Type=SiloOpen\r\nComponent=Belt\r\nKeyComponent=B\r\n",
                                  "Belt=200\r\n",
                                  {"IniSection 6-6", "   ComponentNum 200",
                                   "   ComponentSwitch:200 =nil Error", "{BinOpen}"}},
                      RefusedCase{"NoComponentKey",
                                  "Type=BinOpen\r\nComponent=Cement\r\n",
                                  "",
                                  {"IniSection 6-6", "   ComponentNum 2", "   SwitchX 3",
                                   "   SwitchY 5", "   ComponentKey Error", "{BinFlush}"}}),
    [](const auto& param) { return std::string(param.param.name); });

class SelectButtonMouse : public PanelTest {
protected:
    void SetUp() override {
        Build(kSelectorLayout, kSelectorBase);
        sw_ = vu::Switch[3][5];
        // A fatal failure in SetUp keeps the test body from running, so the tests use sw_ without
        // checking it again.
        ASSERT_NE(sw_, nullptr);
        // Setting the position writes no command: the expected lists start empty and would not
        // match otherwise.
        sw_->ShowPosition(3);  // silo 3 feeds bin 2
    }
    vu::TSpeedButtonSwitch* sw_ = nullptr;
};

TEST_F(SelectButtonMouse, SiloOpenSendsTheSwitchsSiloAndLeavesTheSwitchAlone) {
    vu::TSpeedButtonSelect* silo = vu::SiloOpenButton[4][5];
    ASSERT_NE(silo, nullptr);
    struct Row {
        Qt::MouseButton button;
        Command press;
        const QImage& held;
    };
    // Every mouse button presses here. The right one sends the silo plus 32, 3 + 32 = 35, and
    // shows picture 2; the others send plain 3 and show picture 1.
    const Row rows[] = {
        {Qt::RightButton, {2, 2, 35}, vu::SiloOpenSwitchBmp[2]},
        {Qt::MiddleButton, {2, 2, 3}, vu::SiloOpenSwitchBmp[1]},
        {Qt::LeftButton, {2, 2, 3}, vu::SiloOpenSwitchBmp[1]},
        {Qt::BackButton, {2, 2, 3}, vu::SiloOpenSwitchBmp[1]},
    };
    std::vector<Command> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.press.silo);
        QTest::mousePress(silo, row.button);
        expected.push_back(row.press);
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(silo->Glyph(), row.held);
        QTest::mouseRelease(silo, row.button);
        expected.push_back({0, 0, 0});
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(silo->Glyph(), vu::SiloOpenSwitchBmp[0]);
        // A key chord moves the switch to its digit; a mouse press only reads the position, which
        // must still be 3.
        EXPECT_EQ(sw_->NumSwitch(), 3);
    }
}

TEST_F(SelectButtonMouse, BinButtonsPressOnlyWithTheLeftButton) {
    struct Row {
        const char* name;
        vu::TSpeedButtonSelect* button;
        Qt::MouseButton mouse;
        // Empty for a press that must write nothing: the list then stays as it was, and the
        // comparison after the press catches any stray write.
        std::vector<Command> afterPress;
        const QImage& shown;     // while pressed
        const QImage& released;  // after the release
    };
    const Row rows[] = {
        {"open, left",
         vu::BinOpenButton[6][5],
         Qt::LeftButton,
         {{2, 2, 14}},
         vu::BinOpenButtonBmp[1],
         vu::BinOpenButtonBmp[0]},
        {"flush, left",
         vu::BinFlushButton[7][5],
         Qt::LeftButton,
         {{2, 2, 10}},
         vu::FlushButtonBmp[1],
         vu::FlushButtonBmp[0]},
        {"open, right",
         vu::BinOpenButton[6][5],
         Qt::RightButton,
         {},
         vu::BinOpenButtonBmp[0],
         vu::BinOpenButtonBmp[0]},
        {"flush, middle",
         vu::BinFlushButton[7][5],
         Qt::MiddleButton,
         {},
         vu::FlushButtonBmp[0],
         vu::FlushButtonBmp[0]},
    };
    std::vector<Command> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.button, nullptr);
        QTest::mousePress(row.button, row.mouse);
        expected.insert(expected.end(), row.afterPress.begin(), row.afterPress.end());
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(row.button->Glyph(), row.shown);
        QTest::mouseRelease(row.button, row.mouse);
        // The four rows thus end with six writes, two for each left press and one for each of the
        // others.
        expected.push_back({0, 0, 0});  // every release sends the zero write
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(row.button->Glyph(), row.released);
    }
    EXPECT_EQ(sw_->NumSwitch(), 3);
}

// The button was built before the switch moves, so a bin remembered from construction or from an
// earlier press would show up as a wrong second field. The pairs are switch position and the bin
// it feeds.
TEST_F(SelectButtonMouse, TheBinIsTheSwitchsAtThePress) {
    vu::TSpeedButtonSelect* open = vu::BinOpenButton[6][5];
    const std::pair<int, int> positions[] = {{1, 2}, {2, 3}, {4, 1}};
    std::vector<Command> expected;
    for (const auto& [position, bin] : positions) {
        sw_->ShowPosition(position);
        // A click is a press and a release, hence two writes per position: position 1 gives {2, 2,
        // 14} and then the zero write.
        QTest::mouseClick(open, Qt::LeftButton);
        expected.push_back({2, bin, 14});
        expected.push_back({0, 0, 0});
    }
    EXPECT_EQ(Commands(), expected);
}

}  // namespace
