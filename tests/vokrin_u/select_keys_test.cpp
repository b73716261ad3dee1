// The key threads in the panel's own process: the digit of every silo position, a hidden
// button's chords, hiding a button while its chord is held, and everything at once for
// ThreadSanitizer.

#include "vokrin_u/select_keys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "panel_fixture.h"
#include "selector_plant.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/vocabulary.h"

VOKRIN_TEST_PANEL_APPLICATION();

namespace {

using namespace vokrin_test;
namespace vu = vokrin_u;
using std::chrono::milliseconds;

// Every position of the aggregate's 12-position switch by each of its keys, the component key A
// held throughout: the top-row digit I (1 to 9) moves the switch to I and sends silo code I,
// the keypad key sends I + 32; positions 10 to 12 have only the keypad's multiply, add and
// separator. All silos feed bin 1 but silo 11, which feeds none.
class SiloDigits : public PanelTest {
protected:
    void SetUp() override { Build(kSelectorLayout, kSelectorBase); }
};

TEST_F(SiloDigits, EveryPositionAnswersEachOfItsKeys) {
    struct Row {
        int key;
        std::int32_t position;
        Command press;
    };
    std::vector<Row> rows;
    for (std::int32_t i = 1; i <= 9; ++i) {
        rows.push_back({TopRow(i), i, {1, 1, i}});
        rows.push_back({Keypad(i), i, {1, 1, i + 32}});
    }
    rows.push_back({kKeypadMultiply, 10, {1, 1, 42}});
    rows.push_back({kKeypadAdd, 11, {1, 0, 43}});
    rows.push_back({kKeypadSeparator, 12, {1, 1, 44}});
    ASSERT_NE(vu::SiloOpenButton[1][0], nullptr);
    ASSERT_EQ(vu::Switch[0][0]->Pole(), 12);
    HoldKeys({kKeyA}, true);
    std::vector<Command> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "key " << row.key);
        HoldKeys({row.key}, true);
        expected.push_back(row.press);
        ASSERT_EQ(WaitForCommands(expected.size()), expected);
        EXPECT_EQ(vu::Switch[0][0]->NumSwitch(), row.position);
        HoldKeys({row.key}, false);
        expected.push_back({0, 0, 0});
        ASSERT_EQ(WaitForCommands(expected.size()), expected);
    }
    HoldKeys({kKeyA}, false);
}

class HiddenButton : public PanelTest {
protected:
    void SetUp() override { Build(kSelectorLayout, kSelectorBase); }
};

TEST_F(HiddenButton, IgnoresItsChord) {
    vu::TSpeedButtonSelect* open = vu::BinOpenButton[6][5];
    ASSERT_NE(open, nullptr);
    open->hide();
    HoldKeys({kKeyC, kDownArrow}, true);
    Pause(kSettle);
    EXPECT_TRUE(Commands().empty());
    // Shown again while the chord is still held, it presses.
    open->show();
    EXPECT_EQ(WaitForCommands(1), (std::vector<Command>{{2, 2, 14}}));
    EXPECT_EQ(open->Glyph(), vu::BinOpenButtonBmp[1]);
}

TEST_F(HiddenButton, HidingWhileHeldReleasesAtTheNextCycle) {
    struct Row {
        const char* name;
        vu::TSpeedButtonSelect* button;
        std::vector<int> chord;
        Command press;
        const QImage& held;
        const QImage& released;
    };
    const Row rows[] = {
        {"silo",
         vu::SiloOpenButton[4][5],
         {kKeyC, TopRow(2)},
         {2, 3, 2},
         vu::SiloOpenSwitchBmp[1],
         vu::SiloOpenSwitchBmp[0]},
        {"silo keypad",
         vu::SiloOpenButton[4][5],
         {kKeyC, Keypad(2)},
         {2, 3, 34},
         vu::SiloOpenSwitchBmp[2],
         vu::SiloOpenSwitchBmp[0]},
        {"bin",
         vu::BinOpenButton[6][5],
         {kKeyC, kDownArrow},
         {2, 3, 14},
         vu::BinOpenButtonBmp[1],
         vu::BinOpenButtonBmp[0]},
        {"flush",
         vu::BinFlushButton[7][5],
         {kKeyC, kBackslash},
         {2, 3, 10},
         vu::FlushButtonBmp[1],
         vu::FlushButtonBmp[0]},
    };
    std::vector<Command> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.button, nullptr);
        for (int code : row.chord) {
            watch_->SetKey(code, true);
        }
        expected.push_back(row.press);
        EXPECT_EQ(WaitForCommands(expected.size()), expected);
        EXPECT_EQ(row.button->Glyph(), row.held);
        row.button->hide();
        expected.push_back({0, 0, 0});
        EXPECT_EQ(WaitForCommands(expected.size()), expected);
        EXPECT_TRUE(Wait([&] { return row.button->Glyph() == row.released; }));
        Pause(kSettle);
        EXPECT_EQ(Commands(), expected) << "a hidden button sends nothing more";
        for (int code : row.chord) {
            watch_->SetKey(code, false);
        }
        row.button->show();
    }
}

// A key thread stopped while its chord is held ends the command and shows its button released.
class StoppedKeyThread : public PanelTest {
protected:
    void SetUp() override { Build(kSelectorLayout, kSelectorBase); }
};

TEST_F(StoppedKeyThread, ReleasesItsButtonOnTheWayOut) {
    struct Row {
        const char* name;
        vu::TSpeedButtonSelect* button;
        vu::WorkerThread* thread;
        int second;
        const QImage& released;
    };
    const Row rows[] = {
        {"silo", vu::SiloOpenButton[4][5], vu::TestSiloKeys[4][5], TopRow(2),
         vu::SiloOpenSwitchBmp[0]},
        {"bin", vu::BinOpenButton[6][5], vu::TestBinKeys[6][5], kDownArrow,
         vu::BinOpenButtonBmp[0]},
        {"flush", vu::BinFlushButton[7][5], vu::TestBinFlushKeys[7][5], kBackslash,
         vu::FlushButtonBmp[0]},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.thread, nullptr);
        const std::size_t before = Commands().size();
        HoldKeys({kKeyC, row.second}, true);
        WaitForCommands(before + 1);
        ASSERT_NE(row.button->Glyph(), row.released);
        ASSERT_TRUE(vu::WorkerThread::JoinAll({row.thread}, std::chrono::seconds(5)));
        EXPECT_EQ(row.button->Glyph(), row.released);
        EXPECT_EQ(Commands().back(), (Command{0, 0, 0}));
        HoldKeys({kKeyC, row.second}, false);
    }
}

// Chords on the simulated keyboard from one thread, mouse presses on the switch and the buttons
// in the GUI thread, all at once: every command write stays whole, the key threads and the
// mouse handlers share nothing unguarded, and once everything is let go the last write is the
// zero write.
class SelectKeysConcurrency : public PanelTest {};

TEST_F(SelectKeysConcurrency, ChordsMousePressesAndSwitchMovesAtOnce) {
    Build(kSelectorLayout, kSelectorBase);

    std::atomic<bool> stop{false};
    std::thread keys([&] {
        std::mt19937 random(7);
        const int codes[] = {kKeyC,      kKeyX,      TopRow(1), TopRow(3), Keypad(2),
                             kDownArrow, kBackslash, kKeyA,     Keypad(9), kKeypadAdd};
        while (!stop.load()) {
            watch_->SetKey(codes[random() % std::size(codes)], random() % 2 == 0);
            std::this_thread::sleep_for(milliseconds(random() % 40));
        }
        for (int code : codes) {
            watch_->SetKey(code, false);
        }
    });
    vu::TSpeedButtonSelect* buttons[] = {vu::SiloOpenButton[4][5], vu::BinOpenButton[6][5],
                                         vu::BinFlushButton[7][5], vu::SiloOpenButton[1][0]};
    const Qt::MouseButton mice[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    for (int n = 0; n < 60; ++n) {
        QTest::mouseClick(vu::Switch[3][5], mice[n % 3]);
        QTest::mouseClick(vu::Switch[0][0], mice[(n + 1) % 3]);
        QTest::mouseClick(buttons[n % 4], mice[n % 3]);
        Pause(milliseconds(25));
    }
    stop = true;
    keys.join();
    Pause(kSettle);
    const auto commands = Commands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), (Command{0, 0, 0}));
}

}  // namespace
