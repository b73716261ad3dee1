/*
 * Turns held key chords into single command writes: each Cycle compares the keys with Sel and acts
 * only when the two disagree. Press and Release hand the picture change to the GUI thread, write
 * the command, then update Sel.
 */
#include "vokrin_u/select_keys.h"

#include "platform/plant/key_state.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_u {

TThreadTestSelectKeys::TThreadTestSelectKeys(TSpeedButtonSwitch* SW, TSpeedButtonSelect* button)
    : ButtonSwitch(SW), button_(button) {}

void TThreadTestSelectKeys::SendRelease() {
    Synchronize([this] { button_->ShowBitmap(0); });
    vokrin_mem_u::WriteVO(0, 0, 0);
    Sel = 0;
}

// The test for a positive key rejects the 0 that Key3 gives for positions 10 to 12.
bool TThreadTestSelectKeys::ChordHeld(int key) const {
    return key > 0 && button_->VisibleFlag() && platform::KeyHeld(button_->Key1) &&
           platform::KeyHeld(key);
}

void TThreadTestSelectKeys::Press(std::int32_t sel, std::size_t bitmap, std::int32_t code) {
    Synchronize([this, bitmap] { button_->ShowBitmap(bitmap); });
    vokrin_mem_u::WriteVO(button_->CompNum, Low8(ButtonSwitch->NumSwitchBin()), Low8(code));
    Sel = sel;
    Pause();
}

void TThreadTestSelectKeys::Release() {
    SendRelease();
    Pause();
}

// While the chord stays held with Sel at 1 neither branch runs, so the command is not repeated.
void TThreadTestSelectKeys::OneChordCycle(int key, std::int32_t code) {
    const bool held = ChordHeld(key);
    if (held && Sel == 0) {
        Press(1, 1, code);
    } else if (!held && Sel == 1) {
        Release();
    }
}

TThreadTestSiloKeys::TThreadTestSiloKeys(TSpeedButtonSwitch* SW, TSpeedButtonSelectOpenSilo* SO)
    : TThreadTestSelectKeys(SW, SO), ButtonSelectOpen(SO) {}

// Only the position stored in Sel can release. With 3 active, also holding 5 does nothing; letting
// go of 3 releases it at I = 3, and the same pass then presses 5.
void TThreadTestSiloKeys::Cycle() {
    const std::int32_t N = ButtonSwitch->Pole();
    for (std::int32_t I = 1; I <= N; ++I) {
        const bool held = ChordHeld(Key2(I)) || ChordHeld(Key3(I));
        if (held && Sel == 0) {
            // The bin of the write is read after the switch has moved: it is the bin of silo I.
            Synchronize([this, I] { ButtonSwitch->ShowPosition(I); });
            // The keypad key wins when both are down: for I = 3, keypad key 99 sends 35 and
            // top-row key 51 sends 3.
            if (platform::KeyHeld(Key2(I))) {
                Press(I, 2, I + SECOND_WAY);
            } else {
                Press(I, 1, I);
            }
        } else if (!held && Sel == I) {
            Release();
        }
    }
}

TThreadTestBinKeys::TThreadTestBinKeys(TSpeedButtonSwitch* SW, TSpeedButtonSelectOpenBin* SO)
    : TThreadTestSelectKeys(SW, SO), ButtonSelectOpen(SO) {}

// Unlike a silo chord, this leaves the switch where it stands.
void TThreadTestBinKeys::Cycle() {
    OneChordCycle(DOWNARROWKEY, DOWN_NUM);
}

TThreadTestBinFlushKeys::TThreadTestBinFlushKeys(TSpeedButtonSwitch* SW,
                                                 TSpeedButtonSelectFlushBin* SF)
    : TThreadTestSelectKeys(SW, SF), ButtonSelectFlush(SF) {}

void TThreadTestBinFlushKeys::Cycle() {
    OneChordCycle(BACKSLASHKEY, FLUSH_NUM);
}

}  // namespace vokrin_u
