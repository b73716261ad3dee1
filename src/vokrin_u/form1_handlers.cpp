// The main form's mouse handlers of the panel's buttons.

#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/select_button.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/universal_button.h"

namespace vokrin_u {
namespace {

using vokrin_mem_u::WriteVO;

// The sender of a family button's handler is always a family button: Init binds the handlers
// to nothing else.
TSpeedButtonSelect* FamilyButton(platform::SpeedButton* sender) {
    // The cast is unchecked, so binding one of these handlers to any other kind of control would
    // be undefined behaviour.
    return static_cast<TSpeedButtonSelect*>(sender);
}

// Press of a bin-open or bin-flush button: the left button sends (component, bin, code).
void PressBinButton(platform::SpeedButton* sender, platform::MouseButton button,
                    std::uint8_t code) {
    if (button != platform::MouseButton::Left) {
        return;
    }
    TSpeedButtonSelect* pressed = FamilyButton(sender);
    // The bin is read from the linked switch at the moment of the press, so turning the switch
    // beforehand changes which bin this button acts on.
    WriteVO(pressed->CompNum, Low8(pressed->LinkedSwitch()->NumSwitchBin()), code);
    pressed->ShowBitmap(1);
}

// Takes no button argument: a release also sends the zero write when the press before it was
// ignored because it was not the left button.
void ReleaseBinButton(platform::SpeedButton* sender) {
    FamilyButton(sender)->ShowBitmap(0);
    WriteVO(0, 0, 0);
}

}  // namespace

void TForm1::SwitchMouseDown(platform::SpeedButton* sender, platform::MouseButton button) {
    auto* selector = static_cast<TSpeedButtonSwitch*>(sender);
    // Works on a copy of the position, which stays within 1 to Pole(). With four poles, a right
    // click at 4 keeps 4, a left click at 2 gives 1, and another left click keeps 1.
    std::int32_t p = selector->NumSwitch();
    if (button == platform::MouseButton::Right) {
        if (p < selector->Pole()) {
            ++p;
        }
    } else if (p >= 2) {
        --p;
    }
    selector->ShowPosition(p);
}

void TForm1::SiloOpenSwitchMouseDown(platform::SpeedButton* sender, platform::MouseButton button) {
    TSpeedButtonSelect* pressed = FamilyButton(sender);
    const TSpeedButtonSwitch* selector = pressed->LinkedSwitch();
    const bool plus32 = button == platform::MouseButton::Right;
    pressed->ShowBitmap(plus32 ? 2 : 1);
    // The code is the switch position itself, raised by SECOND_WAY for the right button: at
    // position 3 a left press sends 3 and a right press 35.
    WriteVO(pressed->CompNum, Low8(selector->NumSwitchBin()),
            Low8(selector->NumSwitch() + (plus32 ? SECOND_WAY : 0)));
}

void TForm1::SiloOpenSwitchMouseUp(platform::SpeedButton* sender, platform::MouseButton) {
    WriteVO(0, 0, 0);
    FamilyButton(sender)->ShowBitmap(0);
}

void TForm1::BinOpenButtonMouseDown(platform::SpeedButton* sender, platform::MouseButton button) {
    PressBinButton(sender, button, DOWN_NUM);
}

void TForm1::BinOpenButtonMouseUp(platform::SpeedButton* sender, platform::MouseButton) {
    ReleaseBinButton(sender);
}

void TForm1::BinFlushButtonMouseDown(platform::SpeedButton* sender, platform::MouseButton button) {
    PressBinButton(sender, button, FLUSH_NUM);
}

void TForm1::BinFlushButtonMouseUp(platform::SpeedButton* sender, platform::MouseButton) {
    ReleaseBinButton(sender);
}

void TForm1::UniversalButtonMouseDown(platform::SpeedButton* sender, platform::MouseButton button) {
    if (button != platform::MouseButton::Left) {
        return;
    }
    auto* pressed = static_cast<TSpeedButtonUniversal*>(sender);
    pressed->ShowHeld(true);
    WriteVO(pressed->CompNum, pressed->MouseBin(), pressed->Func);
}

void TForm1::UniversalButtonMouseUp(platform::SpeedButton* sender, platform::MouseButton button) {
    // Filtered like the press, so letting go of another button while the left one is held does not
    // end the running command.
    if (button != platform::MouseButton::Left) {
        return;
    }
    static_cast<TSpeedButtonUniversal*>(sender)->ShowHeld(false);
    WriteVO(0, 0, 0);
}

}  // namespace vokrin_u
