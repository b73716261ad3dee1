// The selector switch: what Init reads from the base file and logs, when it discards a switch,
// and how mouse presses step it.

#include "vokrin_u/switch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "panel_fixture.h"
#include "selector_plant.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/select_button.h"
#include "vokrin_u/vocabulary.h"

// Each test builds a panel from a layout text and a base text through PanelTest, then reads the
// result from the log and from the shared tables Switch, ComponetSwitch, SiloOpenButton and
// TestSiloKeys. The parameterised suite runs one check over a table of cases, each holding its
// input texts and the state expected of the switch and of the button that depends on it. The mouse
// suite sends Qt mouse events to a switch taken from Switch and compares its position, labels and
// glyph after each press. Build has to come first in a test, because the tables are read only
// after it.
VOKRIN_TEST_PANEL_APPLICATION();

namespace {

using namespace vokrin_test;
using vokrin_u::ComponetSwitch;
using vokrin_u::Switch;

// A cement switch at 3-5 and a silo-open button of cement at 4-5 that looks it up.
constexpr const char* kCementCells =
    "[Picture]\r\nName=plant.png\r\nWidth=630\r\nHeight=449\r\n"
    "[3-5]\r\nType=Switch\r\nComponent=Cement\r\n"
    "[4-5]\r\nType=SiloOpen\r\nComponent=Cement\r\nKeyComponent=C\r\n";
// Kept apart from kCementCells so that a case can leave the number out or give another one. The 2
// is the index at which the switch is expected in ComponetSwitch.
constexpr const char* kCementNumber = "[NumComponent]\r\nCement=2\r\n";

// One row of the table: the two texts given to Build, then what the log and the tables must hold.
// A discarded switch has pole 0 and no bins. The registered cell is stated separately, because
// another switch may hold the entry while the one at 3-5 exists.
struct InitCase {
    const char* name;
    std::string layout;  // added to kCementCells
    std::string base;
    std::vector<std::string> lines;  // consecutive lines of the log
    // Doubles as the selector between the two branches of the test, so a kept switch must state a
    // pole above 0.
    int pole;                        // R of the switch at 3-5; 0: discarded
    std::vector<int> bins;           // SelectBin[1..] of a switch that passed
    std::pair<int, int> registered;  // the cell ComponetSwitch[2] names; {-1, -1}: none
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages;
// without it the parameter would be shown as raw bytes.
std::ostream& operator<<(std::ostream& out, const InitCase& c) {
    return out << c.name;
}

// PanelTest already supplies the test base class, so only the parameter interface is mixed in.
class SwitchInit : public PanelTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(SwitchInit, ReadsThePlantAndKeepsOnlyValidSwitches) {
    const InitCase& c = GetParam();
    // The extra layout goes after the cells, so a case can add a further cell section such as 9-9
    // as well as the component numbers.
    Build(std::string(kCementCells) + c.layout, c.base);
    const auto log = Log();
    EXPECT_TRUE(HasRun(log, c.lines)) << Joined(log);

    vokrin_u::TSpeedButtonSwitch* built = Switch[3][5];
    if (c.pole == 0) {
        EXPECT_EQ(built, nullptr);
    } else {
        // An assertion here ends the test before the null pointer is used below.
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->Pole(), c.pole);
        // The expected list counts from 0 and SelectBin from 1: for {0, 0, 1} the last pass
        // compares SelectBin[3] with 1, and the zeros stand for silos without an output.
        for (std::size_t s = 0; s < c.bins.size(); ++s) {
            EXPECT_EQ(built->SelectBin[s + 1], c.bins[s]) << "silo " << s + 1;
        }
        EXPECT_TRUE(built->isVisible());
    }
    // With no switch registered, the button at 4-5 has nothing to look up, so both its own entry
    // and its key entry must stay null.
    if (c.registered.first < 0) {
        EXPECT_EQ(ComponetSwitch[2], nullptr);
        EXPECT_EQ(vokrin_u::SiloOpenButton[4][5], nullptr);
        EXPECT_EQ(vokrin_u::TestSiloKeys[4][5], nullptr);
    } else {
        ASSERT_NE(ComponetSwitch[2], nullptr);
        EXPECT_EQ(ComponetSwitch[2], Switch[static_cast<std::size_t>(c.registered.first)]
                                           [static_cast<std::size_t>(c.registered.second)]);
        ASSERT_NE(vokrin_u::SiloOpenButton[4][5], nullptr);
        // Only the first coordinate is compared here; the second is covered by the SwitchY line in
        // the cases that list it.
        EXPECT_EQ(vokrin_u::SiloOpenButton[4][5]->SWX, c.registered.first);
    }
    // Cases that register a switch do so under number 2, so an entry anywhere else means a wrong
    // index was written.
    for (std::size_t n = 0; n < ComponetSwitch.size(); ++n) {
        if (n != 2) {
            EXPECT_EQ(ComponetSwitch[n], nullptr) << n;
        }
    }
}

// Bin 1 has outputs for silos 1 to 3 and bin 2 for silos 1 to 4, so the first three silos are
// claimed twice.
const std::string kTwoBins =
    "[BinaryOutput_Signals]\r\nO_CEM1intoBin1=1\r\nO_CEM2intoBin1=2\r\nO_CEM3intoBin1=3\r\n"
    "O_CEM1intoBin2=4\r\nO_CEM2intoBin2=5\r\nO_CEM3intoBin2=6\r\nO_CEM4intoBin2=7\r\n"
    "[Cement]\r\nBins=2\r\n[Cement_Bin1]\r\nSilos=3\r\nCorrespondingScale=1\r\n"
    "[Cement_Bin2]\r\nSilos=4\r\nCorrespondingScale=2\r\n";

// The pole follows the Silos entries, not the outputs found: 13 silos with a single output still
// give 13, and the switch is discarded. An output of 0 counts as present, while 255 and text do
// not. With Silos at 2147483647 the scan logs silo 20 but not 21, yet the pole is reported
// unreduced. In the last case the button at 4-5 stands before the switch at 9-9 in the layout and
// still finds it, since the switches are set up before the buttons.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchInit,
    ::testing::Values(
        InitCase{
            "TheLaterBinWins",
            kCementNumber,
            kTwoBins,
            {"IniSection 3-5", "---Cement silo:1 bin:1 scale:1", "---Cement silo:2 bin:1 scale:1",
             "---Cement silo:3 bin:1 scale:1", "---Cement silo:1 bin:2 scale:2",
             "---Cement silo:2 bin:2 scale:2", "---Cement silo:3 bin:2 scale:2",
             "---Cement silo:4 bin:2 scale:2", "Pole 4", "Create ButtonSwitch 3-5 : 4", "",
             "{SiloOpen}", "IniSection 4-5", "   ComponentNum 2", "   SwitchX 3", "   SwitchY 5",
             "   ComponentKey C(67)", "Create ButtonSelectOpen 4-5 : 3-5", ""},
            4,
            {2, 2, 2, 2},
            {3, 5}},
        InitCase{"ThirteenSilosAreTooMany",
                 kCementNumber,
                 "[BinaryOutput_Signals]\r\nO_CEM1intoBin1=1\r\n"
                 "[Cement]\r\nBins=1\r\n[Cement_Bin1]\r\nSilos=13\r\n",
                 {"IniSection 3-5", "---Cement silo:1 bin:1 scale:0", "Pole out of range13",
                  "{SiloOpen}", "IniSection 4-5", "   ComponentNum 2",
                  "   ComponentSwitch:2 =nil Error", "{BinOpen}"},
                 0,
                 {},
                 {-1, -1}},
        InitCase{"OutputsOf255OrNotANumberAreAbsent",
                 kCementNumber,
                 "[BinaryOutput_Signals]\r\nO_CEM1intoBin1=255\r\nO_CEM2intoBin1=x\r\n"
                 "O_CEM3intoBin1=0\r\n[Cement]\r\nBins=1\r\n[Cement_Bin1]\r\nSilos=3\r\n",
                 {"IniSection 3-5", "---Cement silo:3 bin:1 scale:0", "Pole 3"},
                 3,
                 {0, 0, 1},
                 {3, 5}},
        InitCase{"AComponentTheBaseFileLacks",
                 kCementNumber,
                 "[Water]\r\nBins=1\r\n[Water_Bin1]\r\nSilos=2\r\n",
                 {"IniSection 3-5", "Pole out of range0", "{SiloOpen}"},
                 0,
                 {},
                 {-1, -1}},
        InitCase{"ANameMissingFromNumComponent",
                 "[NumComponent]\r\nWater=3\r\n",
                 "[Aggregate]\r\nBins=1\r\n",
                 {"IniSection 3-5", "ComponentNum out of range0", "{SiloOpen}", "IniSection 4-5",
                  "   ComponentNum Error", "   ComponentSwitch:0 =nil Error", "{BinOpen}"},
                 0,
                 {},
                 {-1, -1}},
        InitCase{"AComponentNumberAboveFour",
                 "[NumComponent]\r\nCement=5\r\n",
                 kTwoBins,
                 {"IniSection 3-5", "ComponentNum out of range5", "{SiloOpen}", "IniSection 4-5",
                  "   ComponentNum 5", "   ComponentSwitch:5 =nil Error", "{BinOpen}"},
                 0,
                 {},
                 {-1, -1}},
        InitCase{"BinsBeyondAByteAreNotScanned",
                 kCementNumber,
                 "[BinaryOutput_Signals]\r\nO_CEM1intoBin1=1\r\nO_CEM2intoBin255=1\r\n"
                 "[Cement]\r\nBins=2147483647\r\n[Cement_Bin1]\r\nSilos=1\r\n"
                 "[Cement_Bin255]\r\nSilos=2\r\nCorrespondingScale=9\r\n",
                 {"IniSection 3-5",
                  "WARNING: Cement Bins 2147483647 out of range, reading bins 1 to 255",
                  "---Cement silo:1 bin:1 scale:0", "---Cement silo:2 bin:255 scale:9", "Pole 2"},
                 2,
                 {1, 255},
                 {3, 5}},
        InitCase{
            "SilosAtTheIntegerLimit",
            kCementNumber,
            "[BinaryOutput_Signals]\r\nO_CEM20intoBin1=1\r\nO_CEM21intoBin1=1\r\n"
            "[Cement]\r\nBins=1\r\n[Cement_Bin1]\r\nSilos=2147483647\r\n",
            {"IniSection 3-5", "---Cement silo:20 bin:1 scale:0", "Pole out of range2147483647"},
            0,
            {},
            {-1, -1}},
        InitCase{"ADiscardedLaterSwitchLeavesTheEarlierRegistered",
                 "[9-9]\r\nType=Switch\r\nComponent=Cement2\r\n"
                 "[NumComponent]\r\nCement=2\r\nCement2=2\r\n",
                 kTwoBins,
                 {"IniSection 9-9", "Pole out of range0", "{SiloOpen}", "IniSection 4-5",
                  "   ComponentNum 2", "   SwitchX 3", "   SwitchY 5"},
                 4,
                 {2, 2, 2, 2},
                 {3, 5}},
        InitCase{"AValidLaterSwitchTakesTheEntry",
                 "[9-9]\r\nType=Switch\r\nComponent=Cement\r\n" + std::string(kCementNumber),
                 kTwoBins,
                 {"IniSection 4-5", "   ComponentNum 2", "   SwitchX 9", "   SwitchY 9"},
                 4,
                 {2, 2, 2, 2},
                 {9, 9}}),
    [](const auto& param) { return std::string(param.param.name); });

// These tests take no parameter, and GoogleTest does not allow TEST_F and TEST_P to be mixed in
// one suite.
class SwitchMouse : public PanelTest {};

// One press on the switch and what it shows afterwards.
struct Step {
    Qt::MouseButton button;
    // The position after the press, not the distance moved.
    int position;
    const char* binLabel;
};

TEST_F(SwitchMouse, StepsWithoutWrappingAndRefreshesEvenWhenItStays) {
    Build(kSelectorLayout, kSelectorBase);
    vokrin_u::TSpeedButtonSwitch* sw = Switch[3][5];
    ASSERT_NE(sw, nullptr);
    ASSERT_EQ(sw->Pole(), 4);
    // Right after start both labels show 1, though silo 1 feeds bin 2.
    EXPECT_EQ(sw->NumSwitch(), 1);
    EXPECT_EQ(sw->L->text(), "1");
    EXPECT_EQ(sw->LB->text(), "1");
    EXPECT_EQ(sw->Glyph(), vokrin_u::SwitchBmp[1]);
    EXPECT_EQ(sw->LB->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(sw->L->toolTip(), "SiloNumber");
    EXPECT_EQ(sw->LB->toolTip(), "BinNumber");

    // The rows depend on their order, as each press starts from the position the previous one
    // left: 1, 1, 2, 3, 4, 4, 3, 2, 1. Positions 1 to 3 are thus reached from both sides and must
    // show the same bin each time.
    const Step steps[] = {
        {Qt::LeftButton, 1, "2"},    // at 1: stays, but the bin label is refreshed
        {Qt::RightButton, 2, "3"},   // silo 2 feeds bin 3
        {Qt::RightButton, 3, "2"},   //
        {Qt::RightButton, 4, "1"},   //
        {Qt::RightButton, 4, "1"},   // at R: stays
        {Qt::MiddleButton, 3, "2"},  // any other button steps back
        {Qt::BackButton, 2, "3"},    //
        {Qt::LeftButton, 1, "2"},    //
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "to " << step.position);
        QTest::mousePress(sw, step.button);
        // Press and release together must move the switch by one step. If the release acted too,
        // the second row would end at 3 instead of 2.
        QTest::mouseRelease(sw, step.button);
        EXPECT_EQ(sw->NumSwitch(), step.position);
        EXPECT_EQ(sw->L->text(), QString::number(step.position));
        EXPECT_EQ(sw->LB->text(), step.binLabel);
        // The label and the number are compared separately, so a label that was not refreshed
        // shows up even when the bin itself is right.
        EXPECT_EQ(sw->NumSwitchBin(), QString(step.binLabel).toInt());
        EXPECT_EQ(sw->Glyph(), vokrin_u::SwitchBmp[static_cast<std::size_t>(step.position)]);
    }
    EXPECT_EQ(sw->NumSwitchScale(), 6);  // position 1: bin 2, scale 6
    EXPECT_TRUE(Commands().empty()) << "a switch never writes to the plant";
}

TEST_F(SwitchMouse, ASiloFeedingNoBinShowsBinZero) {
    Build(kSelectorLayout, kSelectorBase);
    vokrin_u::TSpeedButtonSwitch* sw = Switch[0][0];
    ASSERT_NE(sw, nullptr);
    ASSERT_EQ(sw->Pole(), 12);
    // Ten clicks lead from position 1 to 11, one short of the pole of 12, so the upper stop plays
    // no part in the result.
    for (int n = 0; n < 10; ++n) {
        QTest::mouseClick(sw, Qt::RightButton);
    }
    EXPECT_EQ(sw->NumSwitch(), 11);
    EXPECT_EQ(sw->LB->text(), "0");
    EXPECT_EQ(sw->NumSwitchBin(), 0);
    EXPECT_EQ(sw->NumSwitchScale(), 0);
}

}  // namespace
