/*
 * Builds the reason dialog and turns a press of OK into a journal event. The constructor places
 * the children at fixed pixel positions and registers the dialog in vokrin_u::Form2, which the
 * destructor clears. buttonClick escapes the note, looks up the checked reason, stores its number
 * in Res and either closes the dialog or leaves it open, writing an event in both cases. The key
 * and close handlers block the other ways for the user to dismiss it.
 */
#include "unit1/form2.h"

#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

#include "vokrin_mem_u/event_record.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace unit1 {
namespace {

// The group box's inner area, where its radio buttons are placed: 228 x 156 pixels inside the
// 232 x 176 box, below the room a caption would take.
constexpr int kGroupInnerLeft = 2;
constexpr int kGroupInnerTop = 18;

QRadioButton* Radio(QWidget* inner, int top, int height, const char* text) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), inner);  // owned by `inner`
    radio->setGeometry(6, top, 216, height);
    return radio;
}

}  // namespace

TForm2::TForm2()
    : QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint) {
    setWindowTitle(QString::fromUtf8("Zvolte důvod"));
    move(kInitialLeft, kInitialTop);
    setFixedSize(kInitialWidth, kInitialHeight);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);

    RadioGroup1 = new QGroupBox(this);
    RadioGroup1->setGeometry(8, 8, 232, 176);
    auto* inner = new QWidget(RadioGroup1);  // the radio buttons exclude one another within it
    inner->setGeometry(kGroupInnerLeft, kGroupInnerTop, 228, 156);
    // Four rows of 20 pixels and four of 19 fill the inner area exactly: 80 + 76 = 156. Each top
    // is the previous top plus the previous height, so changing one row moves those below it.
    radio_aggregate = Radio(inner, 0, 20, "Potíže s kamenivem");
    radio_cement = Radio(inner, 20, 20, "Potíže s cementem");
    radio_admixture = Radio(inner, 40, 20, "Potíže s přísadou");
    radio_water = Radio(inner, 60, 20, "Potíže s vodou");
    radio_preparation = Radio(inner, 80, 19, "Příprava před výrobou");
    radio_cleaning = Radio(inner, 99, 19, "Mytí míchačky");
    radio_pause = Radio(inner, 118, 19, "Pouze pauza");
    radio_other = Radio(inner, 137, 19, "Jiné - plné ovládání (uveďte důvod)");

    Label1 = new QLabel(QString::fromUtf8("Důvod:"), this);
    Label1->setGeometry(8, 192, 38, 15);
    edit_note = new QLineEdit(this);
    edit_note->setGeometry(51, 192, 189, 23);
    edit_note->setMaxLength(kNoteMaxLength);
    button = new QPushButton(QStringLiteral("OK"), this);
    button->setGeometry(165, 216, 75, 25);
    button->setDefault(true);  // Enter, in the note field too, presses it
    connect(button, &QPushButton::clicked, this, [this] { buttonClick(); });

    // Puts OK ahead of the note field in the Tab order, although the field was created first.
    setTabOrder(radio_other, button);
    setTabOrder(button, edit_note);

    vokrin_u::Form2 = this;
}

TForm2::~TForm2() {
    // Clears the pointer only while it still names this dialog, so another one registered since
    // then keeps its place.
    if (vokrin_u::Form2 == this) {
        vokrin_u::Form2 = nullptr;
    }
}

void TForm2::Reset() {
    // Checking this button unchecks its siblings. Res is not touched, so Result still gives the
    // earlier press's number until OK is pressed again.
    radio_other->setChecked(true);
    edit_note->clear();
}

void TForm2::ShowModal() {
    // The modality is set before show(), since changing it on a visible window has no effect until
    // it is shown again. show() returns at once, so the caller does not wait here for the choice.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

std::string TForm2::EscapeNote(const std::string& note) {
    // Backslashes are doubled in a first pass of their own; done after the quotes, it would double
    // the backslashes that escape them too. A note of \" ends as \\\": two backslashes for the
    // typed one, then the escaped quote.
    std::string doubled;
    for (const char c : note) {
        doubled += c;
        if (c == '\\') {
            doubled += '\\';
        }
    }
    std::string escaped;
    for (const char c : doubled) {
        if (c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

void TForm2::buttonClick() {
    const std::string Note = EscapeNote(edit_note->text().toStdString());
    struct Choice {
        QRadioButton* radio;
        const char* word;
        vokrin_u::Reason number;
    };
    const std::array<Choice, 8> choices = {
        {{radio_aggregate, "aggregate", vokrin_u::kReasonAggregate},
         {radio_cement, "cement", vokrin_u::kReasonCement},
         {radio_admixture, "admixture", vokrin_u::kReasonAdmixture},
         {radio_water, "water", vokrin_u::kReasonWater},
         {radio_preparation, "preparation", vokrin_u::kReasonPreparation},
         {radio_cleaning, "cleaning", vokrin_u::kReasonCleaning},
         {radio_pause, "pause", vokrin_u::kReasonPause},
         {radio_other, "other", vokrin_u::kReasonOther}}};
    // With no button checked, as in a new dialog before Reset, the word stays "unknown" and Res
    // keeps its value.
    std::string Reason = "unknown";
    for (const Choice& choice : choices) {
        if (choice.radio->isChecked()) {
            Reason = choice.word;
            Res = choice.number;
            break;
        }
    }
    // Escaping only adds characters, so Note is empty exactly when the field is. A note of spaces
    // alone counts as filled in.
    if (radio_other->isChecked() && Note.empty()) {
        vokrin_mem_u::EventWrite(
            vokrin_mem_u::EventRecord(plant_names::JournalRecordType::ReasonFailure)
                .Text("reason", Reason)
                .EscapedText("note", Note)
                .str());
        return;
    }
    accept();
    vokrin_mem_u::EventWrite(
        vokrin_mem_u::EventRecord(plant_names::JournalRecordType::ReasonSuccess)
            .Text("reason", Reason)
            .EscapedText("note", Note)
            .str());
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();  // a dialog's Escape would close it without a reason
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::closeEvent(QCloseEvent* event) {
    // The window system's close (a window manager's shortcut) is refused; the program's own
    // close at its end is not, or the event loop could not end while the dialog is open.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace unit1
