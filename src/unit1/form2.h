#pragma once

// The reason dialog: eight reasons as radio buttons, a note field and OK, the default button.
//
// OK records the checked reason in the event journal: "select_reason_success" and the dialog
// closes, or, for "other" with an empty note, "select_reason_failure" and the dialog stays. The
// note is recorded with backslashes doubled and double quotes escaped, and with every control
// character escaped too, so that nothing typed or pasted can break a journal line. Res keeps the
// reason of the last press of OK (0 before the first), accepted or not.
//
// Nothing but an accepted OK closes it: Escape does nothing, and the window has no frame
// buttons; a close asked for by the window system is refused. The program's own end still
// closes it. GUI thread only. While it exists it is the panel's Form2.

#include <QDialog>

#include <cstdint>
#include <string>

#include "vokrin_u/reason_dialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace unit1 {

class TForm2 final : public QDialog, public vokrin_u::ReasonDialog {
public:
    // The dialog's position and client size when it is created.
    static constexpr int kInitialLeft = 350;
    static constexpr int kInitialTop = 212;
    static constexpr int kInitialWidth = 250;
    static constexpr int kInitialHeight = 253;

    // The most characters (UTF-16 code units, as the field counts them) the note field takes,
    // typed or pasted; a longer paste is cut to it. A thousand characters is far more than an
    // operator types or reads in the dialog, and keeps the record short: at most about 6 KB
    // even when every character is a control character, written as a six-byte escape
    // (\u001b), well within what the journal's readers take as one line.
    static constexpr int kNoteMaxLength = 1000;

    TForm2();
    ~TForm2() override;

    void Reset() override;
    void ShowModal() override;
    bool IsOpen() const override { return isVisible(); }
    std::int32_t Result() const override { return Res; }

    void buttonClick();

    // The note as it is recorded: every backslash doubled, then every double quote escaped.
    static std::string EscapeNote(const std::string& note);

    // Children, owned by the dialog.
    QPushButton* button;
    QLineEdit* edit_note;
    QLabel* Label1;
    QRadioButton* radio_preparation;
    QRadioButton* radio_pause;
    QRadioButton* radio_cleaning;
    QRadioButton* radio_aggregate;
    QRadioButton* radio_cement;
    QRadioButton* radio_admixture;
    QRadioButton* radio_other;
    QRadioButton* radio_water;
    QGroupBox* RadioGroup1;
    std::int32_t Res = vokrin_u::kNoReason;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace unit1
