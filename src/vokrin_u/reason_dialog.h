#pragma once

// The reason dialog as the focus supervisor uses it. The program's dialog is TForm2 (unit1),
// which registers itself in Form2 for as long as it exists; without one, unhiding the panel asks
// nothing and shows no control again (as a dialog that was never answered).
//
// Every member is for the GUI thread only.

#include <cstdint>

namespace vokrin_u {

class ReasonDialog {
public:
    virtual ~ReasonDialog() = default;

    // Checks "other" and empties the note; the last accepted reason stays.
    virtual void Reset() = 0;
    // Shows the dialog, modal to the whole application, and returns at once: it stays open until
    // an accepted OK (or the program's end) closes it.
    virtual void ShowModal() = 0;
    virtual bool IsOpen() const = 0;
    // The reason of the last press of OK, accepted or not: 1 to 8, or 0 before the first.
    virtual std::int32_t Result() const = 0;
};

extern ReasonDialog* Form2;

}  // namespace vokrin_u
