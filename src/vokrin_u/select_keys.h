#pragma once

// The key threads of the selector-control buttons: each polls the physical and simulated
// keyboards (platform/plant/key_state.h) every 100 ms for its button's chords, the component
// key Key1 held together with a second key, and sends one command write when a chord becomes
// held and one zero write (0, 0, 0) when it is let go.
//
// The shape all of them share (TThreadTestSelectKeys, on the loop of key_thread.h):
//  - a chord counts only while the button's own visible flag is set; hiding the button while
//    its chord is held releases it at the next cycle;
//  - a press or release changes the button's picture (and, for silo chords, moves the switch)
//    through the hand-over to the GUI thread, then writes the command from this thread, then
//    sleeps 100 ms; a held chord is never repeated.
//
// The members:
//  - TThreadTestSiloKeys: the chords of positions 1 to Pole() of the switch. Component key with
//    top-row digit I (code 48 + I) moves the switch to I and opens silo I (code I); with the
//    keypad digit I (96 + I; keypad multiply, add, separator for 10 to 12) it sends I + 32.
//    Positions 10 to 12 have no top-row digit. Only one chord is active at a time.
//  - TThreadTestBinKeys: component key with the down arrow (40) sends (component, bin, 14).
//  - TThreadTestBinFlushKeys: component key with backslash (220) sends (component, bin, 10).
//  The bin is that of the switch's position at the moment of the press.

#include <cstdint>

#include "vokrin_u/key_thread.h"
#include "vokrin_u/select_button.h"
#include "vokrin_u/switch.h"

namespace vokrin_u {

class TThreadTestSelectKeys : public TThreadKeys {
public:
    TSpeedButtonSwitch* const ButtonSwitch;  // not owned
    // 0 while no chord is active; otherwise the active chord (a position for silo chords, 1 for
    // the others). Used only by the thread itself.
    std::int32_t Sel = 0;

protected:
    TThreadTestSelectKeys(TSpeedButtonSwitch* SW, TSpeedButtonSelect* button);

    // Whether the button is visible and its component key is held together with `key`.
    bool ChordHeld(int key) const;
    // Shows the held picture `bitmap`, sends (CompNum, low 8 bits of the switch's bin, code),
    // sets Sel and pauses.
    void Press(std::int32_t sel, std::size_t bitmap, std::int32_t code);
    // Shows the released picture, sends the zero write, clears Sel and pauses.
    void Release();
    // The cycle of a button with one chord, Key1 with `key`, that sends `code`.
    void OneChordCycle(int key, std::int32_t code);

    TSpeedButtonSelect* const button_;  // not owned

private:
    bool PressActive() const final { return Sel != 0; }
    void SendRelease() final;
};

class TThreadTestSiloKeys final : public TThreadTestSelectKeys {
public:
    TThreadTestSiloKeys(TSpeedButtonSwitch* SW, TSpeedButtonSelectOpenSilo* SO);

    TSpeedButtonSelectOpenSilo* const ButtonSelectOpen;  // not owned

    // The key codes of position I: Key2 the keypad key (code plus 32), Key3 the top-row digit
    // (plain code; 0, no key, for positions 10 to 12).
    static int Key2(std::int32_t I) { return 96 + I; }
    static int Key3(std::int32_t I) { return I <= 9 ? 48 + I : 0; }

private:
    void Cycle() override;
};

class TThreadTestBinKeys final : public TThreadTestSelectKeys {
public:
    TThreadTestBinKeys(TSpeedButtonSwitch* SW, TSpeedButtonSelectOpenBin* SO);

    TSpeedButtonSelectOpenBin* const ButtonSelectOpen;  // not owned

private:
    void Cycle() override;
};

class TThreadTestBinFlushKeys final : public TThreadTestSelectKeys {
public:
    TThreadTestBinFlushKeys(TSpeedButtonSwitch* SW, TSpeedButtonSelectFlushBin* SF);

    TSpeedButtonSelectFlushBin* const ButtonSelectFlush;  // not owned

private:
    void Cycle() override;
};

}  // namespace vokrin_u
