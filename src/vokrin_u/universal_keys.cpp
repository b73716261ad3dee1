/*
 * Turns a polled two-key chord into one press and one release, with Sel carrying the state from
 * cycle to cycle.
 */
#include "vokrin_u/universal_keys.h"

#include "platform/plant/key_state.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_u {

TThreadUniversalKeys::TThreadUniversalKeys(TSpeedButtonUniversal* U) : Universal(U) {}

void TThreadUniversalKeys::ButtonOn() {
    Universal->ShowHeld(true);
}

void TThreadUniversalKeys::ButtonOff() {
    Universal->ShowHeld(false);
}

void TThreadUniversalKeys::Cycle() {
    // Hiding the button counts as letting go, so a press already sent is then released.
    const bool held = Universal->VisibleFlag() && platform::KeyHeld(Universal->Key1) &&
                      platform::KeyHeld(Universal->Key2);
    if (held && !Sel) {
        // Written before the hand-over, so the command does not wait for the GUI thread.
        vokrin_mem_u::WriteVO(Universal->CompNum, Universal->KeyBin(), Universal->Func);
        Synchronize([this] { ButtonOn(); });
        Sel = true;
        Pause();
    } else if (!held && Sel) {
        SendRelease();
        Pause();
    }
}

void TThreadUniversalKeys::SendRelease() {
    vokrin_mem_u::WriteVO(0, 0, 0);
    Synchronize([this] { ButtonOff(); });
    Sel = false;
}

}  // namespace vokrin_u
