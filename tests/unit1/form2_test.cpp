// The reason dialog worked as an operator works it: radio buttons, the note field, OK, Enter and
// Escape, a close asked for by the window system, with the journal records it writes.

#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWindow>

#include <filesystem>
#include <string>
#include <vector>

#include "journal_record.h"
#include "qt_application.h"
#include "test_support.h"
#include "unit1/form2.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/reason_dialog.h"

VOKRIN_TEST_QAPPLICATION();

namespace {

using unit1::TForm2;

std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

class ReasonDialog : public ::testing::Test {
protected:
    ReasonDialog() { vokrin_mem_u::EventsFileName = dir_ / "events.jsons"; }

    // The journal's records, "t" replaced by T.
    std::vector<std::string> Records() const {
        std::vector<std::string> records;
        for (const auto& record : vokrin_test::ReadJournal(vokrin_mem_u::EventsFileName)) {
            records.push_back(record.text);
        }
        return records;
    }

    // The dialog as the supervisor opens it, with the note typed into its field.
    void Open(const QString& note = {}) {
        dialog_.Reset();
        dialog_.ShowModal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog_));
        // Typed key by key where the test keyboard has the keys; other text as if pasted.
        bool ascii = true;
        for (const QChar c : note) {
            ascii = ascii && c.unicode() < 0x80;
        }
        if (ascii) {
            QTest::keyClicks(dialog_.edit_note, note);
        } else {
            dialog_.edit_note->insert(note);
        }
    }

    // The widget that Tab moves to from `widget`.
    static QWidget* NextTabStop(QWidget* widget) {
        QWidget* next = widget->nextInFocusChain();
        while (next != widget && !(next->focusPolicy() & Qt::TabFocus)) {
            next = next->nextInFocusChain();
        }
        return next;
    }

    // Clicks a radio button on its circle, as an operator would (its text may end well before
    // the middle of the button).
    static void Choose(QRadioButton* radio) {
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
        ASSERT_TRUE(radio->isChecked()) << radio->text().toStdString();
    }

    static std::string Record(const std::string& type, const std::string& reason,
                              const std::string& note) {
        return R"({"t": T, "type": ")" + type + R"(", "reason": ")" + reason + R"(", "note": ")" +
               note + "\"}";
    }

    vokrin_test::TempDir dir_;
    TForm2 dialog_;
};

TEST_F(ReasonDialog, IsLaidOutAsTheStationKnowsIt) {
    EXPECT_EQ(dialog_.windowTitle(), QString::fromUtf8("Zvolte důvod"));
    EXPECT_EQ(dialog_.size(), QSize(250, 253));
    EXPECT_EQ(dialog_.pos(), QPoint(350, 212));
    EXPECT_EQ(dialog_.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                                       Qt::WindowSystemMenuHint),
              Qt::WindowFlags());
    EXPECT_EQ(dialog_.RadioGroup1->geometry(), QRect(8, 8, 232, 176));
    EXPECT_EQ(dialog_.RadioGroup1->title(), QString());
    struct Expected {
        QWidget* widget;
        QRect geometry;
        const char* text;
    };
    const std::vector<Expected> cases = {
        {dialog_.radio_aggregate, {6, 0, 216, 20}, "Potíže s kamenivem"},
        {dialog_.radio_cement, {6, 20, 216, 20}, "Potíže s cementem"},
        {dialog_.radio_admixture, {6, 40, 216, 20}, "Potíže s přísadou"},
        {dialog_.radio_water, {6, 60, 216, 20}, "Potíže s vodou"},
        {dialog_.radio_preparation, {6, 80, 216, 19}, "Příprava před výrobou"},
        {dialog_.radio_cleaning, {6, 99, 216, 19}, "Mytí míchačky"},
        {dialog_.radio_pause, {6, 118, 216, 19}, "Pouze pauza"},
        {dialog_.radio_other, {6, 137, 216, 19}, "Jiné - plné ovládání (uveďte důvod)"},
        {dialog_.Label1, {8, 192, 38, 15}, "Důvod:"},
        {dialog_.edit_note, {51, 192, 189, 23}, ""},
        {dialog_.button, {165, 216, 75, 25}, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.widget->geometry(), c.geometry);
        QString text;
        if (auto* radio = qobject_cast<QRadioButton*>(c.widget)) {
            text = radio->text();
            // The radio buttons sit in the group box's inner area, 228 x 156.
            EXPECT_EQ(radio->parentWidget()->size(), QSize(228, 156));
        } else if (auto* label = qobject_cast<QLabel*>(c.widget)) {
            text = label->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
            text = edit->text();
        } else if (auto* push = qobject_cast<QPushButton*>(c.widget)) {
            text = push->text();
            EXPECT_TRUE(push->isDefault());
        }
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    // Tab order: the reasons, then OK, then the note.
    EXPECT_EQ(NextTabStop(dialog_.radio_other), dialog_.button);
    EXPECT_EQ(NextTabStop(dialog_.button), dialog_.edit_note);
}

TEST_F(ReasonDialog, EveryReasonIsRecordedAndAccepted) {
    struct Case {
        QRadioButton* TForm2::*radio;
        const char* word;
        std::int32_t res;
        QString note;
        std::string recorded;
    };
    const std::vector<Case> cases = {
        {&TForm2::radio_aggregate, "aggregate", 1, {}, ""},
        {&TForm2::radio_cement, "cement", 2, {}, ""},
        {&TForm2::radio_admixture, "admixture", 3, {}, ""},
        {&TForm2::radio_water, "water", 4, {}, ""},
        {&TForm2::radio_preparation, "preparation", 5, {}, ""},
        {&TForm2::radio_cleaning, "cleaning", 6, QStringLiteral("mixer 2"), "mixer 2"},
        {&TForm2::radio_pause, "pause", 7, {}, ""},
        // The note's backslashes doubled, then its double quotes escaped: a"b\c is seven
        // characters a\"b\\c.
        {&TForm2::radio_other, "other", 8, QStringLiteral("a\"b\\c"), R"(a\"b\\c)"},
        {&TForm2::radio_other, "other", 8, QStringLiteral(" "), " "},
        {&TForm2::radio_other, "other", 8, QString::fromUtf8("Rozbitá váha"), "Rozbitá váha"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        Open(c.note);
        Choose(dialog_.*c.radio);
        const std::size_t before = Records().size();
        QTest::mouseClick(dialog_.button, Qt::LeftButton);
        EXPECT_FALSE(dialog_.IsOpen());
        EXPECT_EQ(dialog_.Result(), c.res);
        const auto records = Records();
        ASSERT_EQ(records.size(), before + 1);
        EXPECT_EQ(records.back(), Record("select_reason_success", c.word, c.recorded));
    }
}

TEST_F(ReasonDialog, OtherWithoutANoteIsRefusedAndTheDialogStays) {
    Open();
    Choose(dialog_.radio_cement);
    QTest::mouseClick(dialog_.button, Qt::LeftButton);
    ASSERT_EQ(dialog_.Result(), 2);

    // OK right after Reset: "other" is checked and the note is empty; Res follows the press.
    Open();
    QTest::mouseClick(dialog_.button, Qt::LeftButton);
    QTest::mouseClick(dialog_.button, Qt::LeftButton);
    EXPECT_TRUE(dialog_.IsOpen());
    EXPECT_EQ(dialog_.Result(), 8);
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], Record("select_reason_failure", "other", ""));
    EXPECT_EQ(records[2], records[1]);
}

TEST_F(ReasonDialog, OnlyOkClosesItAndEnterInTheNotePressesIt) {
    Open(QStringLiteral("belt"));
    dialog_.edit_note->setFocus();
    QTest::keyClick(dialog_.edit_note, Qt::Key_Escape);
    EXPECT_TRUE(dialog_.IsOpen()) << "Escape closed the dialog";
    QTest::keyClick(dialog_.edit_note, Qt::Key_Return);
    EXPECT_FALSE(dialog_.IsOpen()) << "Enter in the note field did not press OK";
    EXPECT_EQ(Records(),
              std::vector<std::string>{Record("select_reason_success", "other", "belt")});
}

// A window manager's close (its shortcut, or a close button it draws anyway) reaches the dialog
// as the window system's close event: refused, with nothing recorded and Res unchanged. The
// program's own close at its end still closes it.
TEST_F(ReasonDialog, TheWindowSystemCannotCloseItButTheProgramCan) {
    Open(QStringLiteral("belt"));
    Choose(dialog_.radio_cement);
    QWindow* window = dialog_.windowHandle();
    ASSERT_NE(window, nullptr);
    QCloseEvent close;
    QSpontaneKeyEvent::setSpontaneous(&close);
    QCoreApplication::sendEvent(window, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(dialog_.IsOpen()) << "the window system closed the dialog";
    EXPECT_EQ(dialog_.Result(), 0);
    EXPECT_EQ(Records(), std::vector<std::string>{});
    // Still open, it answers as before.
    EXPECT_TRUE(dialog_.radio_cement->isChecked());
    EXPECT_EQ(dialog_.edit_note->text(), QStringLiteral("belt"));

    EXPECT_TRUE(dialog_.close());
    EXPECT_FALSE(dialog_.IsOpen()) << "the program's own close was refused";
    EXPECT_EQ(dialog_.Result(), 0);
    EXPECT_EQ(Records(), std::vector<std::string>{});
}

// The note field takes kNoteMaxLength characters, typed or pasted; a longer paste is cut.
TEST_F(ReasonDialog, TheNoteTakesAThousandCharacters) {
    static_assert(TForm2::kNoteMaxLength == 1000);
    const struct {
        const char* name;
        bool typed;  // else pasted
        QString note;
        std::string recorded;
    } cases[] = {
        {"typed", true, QString(1001, QLatin1Char('a')), std::string(1000, 'a')},
        {"pasted", false, QString(32767, QChar(0x010C)), Repeated("\xc4\x8c", 1000)},  // Č
        {"pasted control characters", false, QString(1500, QChar(0x1b)), Repeated("\\u001b", 1000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.typed) {
            Open(c.note);
        } else {
            Open();
            dialog_.edit_note->insert(c.note);
        }
        EXPECT_EQ(dialog_.edit_note->text().size(), 1000);
        QTest::mouseClick(dialog_.button, Qt::LeftButton);
        ASSERT_FALSE(dialog_.IsOpen());
        const auto records = Records();
        ASSERT_FALSE(records.empty());
        EXPECT_TRUE(records.back() == Record("select_reason_success", "other", c.recorded))
            << records.back().substr(0, 120);
    }
}

TEST_F(ReasonDialog, ControlCharactersInTheNoteCannotBreakAJournalLine) {
    Open();
    // A pasted note: tab, line break, carriage return, another control character.
    dialog_.edit_note->setText(
        QStringLiteral("a\tb\nc\rd\x01"
                       "e"));
    QTest::mouseClick(dialog_.button, Qt::LeftButton);
    EXPECT_EQ(Records(), std::vector<std::string>{
                             Record("select_reason_success", "other", R"(a\tb\nc\rd\u0001e)")});
}

}  // namespace
