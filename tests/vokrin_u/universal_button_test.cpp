// Universal buttons in the panel's own process: what Init makes of each kind, and what the
// mouse and the key chords write to the plant, with the bin each of them chooses.

#include "vokrin_u/universal_button.h"

#include <gtest/gtest.h>

#include "panel_fixture.h"
#include "selector_plant.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/vocabulary.h"

VOKRIN_TEST_PANEL_APPLICATION();

namespace {

using namespace vokrin_test;
namespace vu = vokrin_u;
using std::chrono::milliseconds;

// The selector plant (aggregate switch at 0-0, cement switch at 3-5) with a row of universal
// buttons at row 8:
//   10-8 stop      Belt (5), bin 3, key B            12-8 lift up  Mixer (7), bin 4, key M
//   11-8 open      Hopper (8), bin 1, key H (the     13-8 start    Cement (2), bin 9, key K
//                  bin-open special case)            14-8 close    Aggregate (1), bin 6, key G
//   15-8 lift down Admixture (4), bin 5, key D (its switch at 19-5: silo 1 feeds bin 2)
//   16-8 open      Chute (8), bin 2, key U (not the special case)
//   17-8 stop      Water (3), bin 7, key W (no switch)
//   18-8 open      Gate (9), bin 1, key T (not the special case: another component)
//   19-8 close     Hopper (8), bin 1, key H (not the special case: another kind)
const std::string kUniversalLayout =
    std::string(kSelectorCells) +
    "[10-8]\r\nType=Stop\r\nComponent=Belt\r\nHintName=BeltStop\r\n"
    "[11-8]\r\nType=Open\r\nComponent=Hopper\r\nOffsetX=3\r\nOffsetY=-2\r\n"
    "[12-8]\r\nType=LiftUp\r\nComponent=Mixer\r\n"
    "[13-8]\r\nType=Start\r\nComponent=Cement\r\n"
    "[14-8]\r\nType=Close\r\nComponent=Aggregate\r\n"
    "[15-8]\r\nType=LiftDown\r\nComponent=Admixture\r\n"
    "[16-8]\r\nType=Open\r\nComponent=Chute\r\n"
    "[17-8]\r\nType=Stop\r\nComponent=Water\r\n"
    "[18-8]\r\nType=Open\r\nComponent=Gate\r\n"
    "[19-8]\r\nType=Close\r\nComponent=Hopper\r\n"
    "[19-5]\r\nType=Switch\r\nComponent=Admixture\r\n"
    "[ListType]\r\nLiftUp=4\r\nLiftDown=5\r\nStart=6\r\nStop=7\r\nOpen=8\r\nClose=9\r\n"
    "[NumComponent]\r\nAggregate=1\r\nCement=2\r\nWater=3\r\nAdmixture=4\r\nBelt=5\r\n"
    "Mixer=7\r\nHopper=8\r\nChute=8\r\nGate=9\r\n"
    "[NumBin]\r\nAggregate=6\r\nCement=9\r\nWater=7\r\nAdmixture=5\r\nBelt=3\r\nMixer=4\r\n"
    "Hopper=1\r\nChute=2\r\nGate=1\r\n"
    "[KeyComponent]\r\nAggregate=G\r\nCement=K\r\nWater=W\r\nAdmixture=D\r\nBelt=B\r\n"
    "Mixer=M\r\nHopper=H\r\nChute=U\r\nGate=T\r\n";

// The selector plant's base file with the admixture switch's one silo, feeding bin 2.
std::string UniversalBase() {
    std::string base = kSelectorBase;
    const std::string outputs = "[BinaryOutput_Signals]\r\n";
    base.insert(base.find(outputs) + outputs.size(), "O_ADM1intoBin2=30\r\n");
    return base + "[Admixture]\r\nBins=2\r\n[Admixture_Bin2]\r\nSilos=1\r\n";
}

constexpr int kUp = 38, kDown = 40, kRight = 39, kLeft = 37, kKeypad0 = 96, kKeypad1 = 97;

class Universal : public PanelTest {
protected:
    void SetUp() override {
        WriteFile(plant_ / "lang/cz/vokrin.cz", "[Dictionary]\r\nBeltStop=Stop p\xe1su\r\n");
        Build(kUniversalLayout, UniversalBase());
        aggregate_ = vu::Switch[0][0];
        cement_ = vu::Switch[3][5];
        ASSERT_NE(aggregate_, nullptr);
        ASSERT_NE(cement_, nullptr);
        aggregate_->ShowPosition(11);  // silo 11 feeds no bin: bin 0
        cement_->ShowPosition(2);      // silo 2 feeds bin 3
    }
    static vu::TSpeedButtonUniversal* At(int column) {
        return vu::UniversalButton[static_cast<std::size_t>(column)][8];
    }
    vu::TSpeedButtonSwitch* aggregate_ = nullptr;
    vu::TSpeedButtonSwitch* cement_ = nullptr;
};

TEST_F(Universal, InitFixesEachKindAndLogsTheValuesItKept) {
    struct Row {
        int column;
        std::string line;
        const QImage& released;
        QString hint;
    };
    const Row rows[] = {
        {10, ".   Key1 66.   Key2 96.   CompNum 5.   BinNum 3.   FuncNum 0", vu::StopButtonBmp[0],
         QString::fromUtf8("Stop pásu")},
        // An open button of component 8, bin 1 opens that bin with the down arrow.
        {11, ".   Key1 72.   Key2 40.   CompNum 8.   BinNum 1.   FuncNum 14",
         vu::BinOpenButtonBmp[0], ""},
        {12, ".   Key1 77.   Key2 38.   CompNum 7.   BinNum 4.   FuncNum 12",
         vu::LiftUpButtonBmp[0], ""},
        {13, ".   Key1 75.   Key2 97.   CompNum 2.   BinNum 9.   FuncNum 1", vu::StartButtonBmp[0],
         ""},
        {14, ".   Key1 71.   Key2 37.   CompNum 1.   BinNum 6.   FuncNum 11", vu::CloseButtonBmp[0],
         ""},
        {15, ".   Key1 68.   Key2 40.   CompNum 4.   BinNum 5.   FuncNum 14",
         vu::LiftDownButtonBmp[0], ""},
        {16, ".   Key1 85.   Key2 39.   CompNum 8.   BinNum 2.   FuncNum 13", vu::OpenButtonBmp[0],
         ""},
        {17, ".   Key1 87.   Key2 96.   CompNum 3.   BinNum 7.   FuncNum 0", vu::StopButtonBmp[0],
         ""},
        {18, ".   Key1 84.   Key2 39.   CompNum 9.   BinNum 1.   FuncNum 13", vu::OpenButtonBmp[0],
         ""},
        {19, ".   Key1 72.   Key2 37.   CompNum 8.   BinNum 1.   FuncNum 11", vu::CloseButtonBmp[0],
         ""},
    };
    const auto log = Log();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.column);
        const std::string section = "  IniSection " + std::to_string(row.column) + "-8";
        const auto at = std::find(log.begin(), log.end(), section);
        ASSERT_NE(at, log.end()) << Joined(log);
        EXPECT_EQ(*(at + 4), row.line) << Joined(log);
        vu::TSpeedButtonUniversal* button = At(row.column);
        ASSERT_NE(button, nullptr);
        EXPECT_NE(vu::UniversalKeys[static_cast<std::size_t>(row.column)][8], nullptr);
        EXPECT_EQ(button->Glyph(), row.released);
        EXPECT_EQ(button->Hint(), row.hint);
        EXPECT_EQ(button->parentWidget(), form_.get());
        EXPECT_TRUE(button->isVisible());
    }
    EXPECT_EQ(At(10)->geometry(), QRect(560, 448, 49, 49));
    EXPECT_EQ(At(11)->geometry(), QRect(619, 446, 49, 49));
    EXPECT_EQ(At(11)->GlyphOn, vu::BinOpenButtonBmp[1]);
}

TEST_F(Universal, TheLeftMouseButtonSendsTheSwitchsBinWhereThereIsOne) {
    aggregate_->ShowPosition(3);  // bin 1
    struct Row {
        int column;
        Command press;
        const QImage& held;
    };
    const Row rows[] = {
        {10, {5, 3, 0}, vu::StopButtonBmp[1]},      // no switch: BinNum
        {11, {8, 1, 14}, vu::BinOpenButtonBmp[1]},  // the bin-open special case
        {12, {7, 1, 12}, vu::LiftUpButtonBmp[1]},   // component 7: the aggregate switch's bin
        {13, {2, 3, 1}, vu::StartButtonBmp[1]},     // components 1 to 4: their own switch's
        {14, {1, 1, 11}, vu::CloseButtonBmp[1]},   {15, {4, 2, 14}, vu::LiftDownButtonBmp[1]},
        {17, {3, 7, 0}, vu::StopButtonBmp[1]},  // water has no switch: BinNum
        {18, {9, 1, 13}, vu::OpenButtonBmp[1]},    {19, {8, 1, 11}, vu::CloseButtonBmp[1]},
    };
    std::vector<Command> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.column);
        vu::TSpeedButtonUniversal* button = At(row.column);
        const QImage released = button->Glyph();
        QTest::mousePress(button, Qt::LeftButton);
        expected.push_back(row.press);
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(button->Glyph(), row.held);
        QTest::mouseRelease(button, Qt::LeftButton);
        expected.push_back({0, 0, 0});
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(button->Glyph(), released);
    }
    aggregate_->ShowPosition(11);
    QTest::mouseClick(At(12), Qt::LeftButton);
    expected.insert(expected.end(), {{7, 0, 12}, {0, 0, 0}});
    EXPECT_EQ(Commands(), expected) << "the bin of the position at the moment of the press";
}

TEST_F(Universal, OtherMouseButtonsDoNothing) {
    for (const Qt::MouseButton mouse : {Qt::RightButton, Qt::MiddleButton}) {
        for (const int column : {10, 11, 13}) {
            vu::TSpeedButtonUniversal* button = At(column);
            QTest::mousePress(button, mouse);
            EXPECT_EQ(button->Glyph(), button->GlyphOff);
            QTest::mouseRelease(button, mouse);
        }
    }
    // A release by another button does not end a left press either.
    QTest::mousePress(At(10), Qt::LeftButton);
    QTest::mouseRelease(At(10), Qt::RightButton);
    EXPECT_EQ(At(10)->Glyph(), vu::StopButtonBmp[1]);
    EXPECT_EQ(Commands(), (std::vector<Command>{{5, 3, 0}}));
}

TEST_F(Universal, AChordSendsOnePressAndOneReleaseWithTheKeysBin) {
    struct Row {
        int column;
        std::vector<int> chord;
        Command press;
    };
    const Row rows[] = {
        {10, {'B', kKeypad0}, {5, 3, 0}}, {11, {'H', kDown}, {8, 1, 14}},
        {12, {'M', kUp}, {7, 0, 12}},      // component 7: the aggregate switch's bin, 0 here
        {13, {'K', kKeypad1}, {2, 9, 1}},  // components 2 to 4: BinNum, not the switch's 3
        {14, {'G', kLeft}, {1, 0, 11}},    // component 1: the aggregate switch's bin
        {15, {'D', kDown}, {4, 5, 14}},    // not the switch's bin 2
        {16, {'U', kRight}, {8, 2, 13}},  {17, {'W', kKeypad0}, {3, 7, 0}},
        {18, {'T', kRight}, {9, 1, 13}},  {19, {'H', kLeft}, {8, 1, 11}},
    };
    std::size_t seen = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.column);
        vu::TSpeedButtonUniversal* button = At(row.column);
        HoldKeys(row.chord, true);
        auto commands = WaitForCommands(seen + 1);
        ASSERT_EQ(commands.size(), seen + 1);
        EXPECT_EQ(commands.back(), row.press);
        EXPECT_TRUE(Wait([&] { return button->Glyph() == button->GlyphOn; }));
        HoldKeys(row.chord, false);
        commands = WaitForCommands(seen + 2);
        ASSERT_EQ(commands.size(), seen + 2);
        EXPECT_EQ(commands.back(), (Command{0, 0, 0}));
        EXPECT_TRUE(Wait([&] { return button->Glyph() == button->GlyphOff; }));
        seen += 2;
    }
}

TEST_F(Universal, AChordIsWrittenBeforeItsPictureIsShown) {
    // The GUI thread serves no hand-over meanwhile: the write must not wait for the picture.
    HoldKeys({'B', kKeypad0}, true);
    EXPECT_EQ(watch_->WaitFor(1, milliseconds(2000)), (std::vector<Command>{{5, 3, 0}}));
    EXPECT_EQ(At(10)->Glyph(), vu::StopButtonBmp[0]);
    EXPECT_TRUE(Wait([&] { return At(10)->Glyph() == vu::StopButtonBmp[1]; }));
    HoldKeys({'B', kKeypad0}, false);
    EXPECT_EQ(watch_->WaitFor(2, milliseconds(2000)).size(), 2u);
    EXPECT_EQ(At(10)->Glyph(), vu::StopButtonBmp[1]);
    EXPECT_TRUE(Wait([&] { return At(10)->Glyph() == vu::StopButtonBmp[0]; }));
}

TEST_F(Universal, KeysHeldForSecondsGiveOnePressAndOneRelease) {
    HoldKeys({'B', kKeypad0}, true);
    Pause(milliseconds(2000));
    EXPECT_EQ(Commands(), (std::vector<Command>{{5, 3, 0}}));
    HoldKeys({'B', kKeypad0}, false);
    Pause(kSettle);
    EXPECT_EQ(Commands(), (std::vector<Command>{{5, 3, 0}, {0, 0, 0}}));
}

TEST_F(Universal, HalfAChordOrAnotherComponentsKeySendsNothing) {
    for (const std::vector<int>& keys :
         {std::vector<int>{'B'}, {kKeypad0}, {'M', kKeypad0}, {'B', kKeypad1, 'Z'}}) {
        HoldKeys(keys, true);
        Pause(kSettle);
        HoldKeys(keys, false);
    }
    // 'B' with keypad 1 is no belt chord: the belt button here is a stop button.
    EXPECT_TRUE(Commands().empty());
}

TEST_F(Universal, AHiddenButtonsKeysAreIgnoredAndHidingReleases) {
    vu::TSpeedButtonUniversal* stop = At(10);
    stop->hide();
    HoldKeys({'B', kKeypad0}, true);
    Pause(kSettle);
    EXPECT_TRUE(Commands().empty());
    stop->show();
    EXPECT_EQ(WaitForCommands(1), (std::vector<Command>{{5, 3, 0}}));
    stop->hide();  // the keys stay held
    EXPECT_EQ(WaitForCommands(2), (std::vector<Command>{{5, 3, 0}, {0, 0, 0}}));
    EXPECT_TRUE(Wait([&] { return stop->Glyph() == vu::StopButtonBmp[0]; }));
    // Hiding the whole window leaves the button's own flag set: its keys stay active.
    stop->show();
    form_->hide();
    EXPECT_EQ(WaitForCommands(3).size(), 3u);
    EXPECT_EQ(Commands().back(), (Command{5, 3, 0}));
}

TEST_F(Universal, ShutdownWithAChordHeldSendsTheRelease) {
    HoldKeys({'M', kUp}, true);
    ASSERT_EQ(WaitForCommands(1), (std::vector<Command>{{7, 0, 12}}));
    CloseForm();
    EXPECT_EQ(Commands(), (std::vector<Command>{{7, 0, 12}, {0, 0, 0}}));
    const auto log = Log();
    EXPECT_TRUE(HasRun(log, {" UniversalKeys[12,8].Terminate"})) << Joined(log);
}

}  // namespace
