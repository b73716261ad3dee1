#pragma once

// The reason dialog as the focus supervisor uses it. The program's dialog is TForm2 (unit1),
// which registers itself in Form2 for as long as it exists; without one, unhiding the panel asks
// nothing and shows no control again (as a dialog that was never answered).
//
// Every member is for the GUI thread only.

#include <cstdint>

namespace vokrin_u {

// The reasons by number, in the dialog's order; Result() gives one, and the focus supervisor
// shows the controls that it allows.
enum Reason : std::int32_t {
    kNoReason = 0,  // before the first press of OK
    kReasonAggregate = 1,
    kReasonCement = 2,
    kReasonAdmixture = 3,
    kReasonWater = 4,
    kReasonPreparation = 5,
    kReasonCleaning = 6,
    kReasonPause = 7,
    kReasonOther = 8,  // full control
};

class ReasonDialog {
public:
    virtual ~ReasonDialog() = default;

    // Checks "other" and empties the note; the last accepted reason stays.
    virtual void Reset() = 0;
    // Shows the dialog, modal to the whole application, and returns at once: it stays open until
    // an accepted OK (or the program's end) closes it.
    virtual void ShowModal() = 0;
    virtual bool IsOpen() const = 0;
    // The reason of the last press of OK, accepted or not (kReasonAggregate to kReasonOther), or
    // kNoReason before the first.
    virtual std::int32_t Result() const = 0;
};

extern ReasonDialog* Form2;

}  // namespace vokrin_u
