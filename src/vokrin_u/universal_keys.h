#pragma once

// The key thread of a universal button: every 100 ms it tests the chord Key1 + Key2 (only while
// the button's own visible flag is set; hiding the whole panel window leaves that flag alone).
// When the chord becomes held it sends (CompNum, KeyBin(), Func) from this thread, then shows
// the held picture through the hand-over (ButtonOn) and pauses 100 ms; a held chord is never
// repeated. When it is let go it sends the zero write, shows the released picture (ButtonOff)
// and pauses. The loop, the release of a chord still held when the thread is stopped, and
// StatKonec/Konec() are those of every key thread (key_thread.h).

#include "vokrin_u/key_thread.h"
#include "vokrin_u/universal_button.h"

namespace vokrin_u {

class TThreadUniversalKeys final : public TThreadKeys {
public:
    // Does not start the thread: Start() does, once the object exists.
    explicit TThreadUniversalKeys(TSpeedButtonUniversal* U);

    // Run in the GUI thread through the hand-over.
    void ButtonOn();
    void ButtonOff();

    // The chord was seen held and its press sent, and no release since. Only this thread uses it.
    bool Sel = false;
    TSpeedButtonUniversal* const Universal;  // not owned

private:
    void Cycle() override;
    bool PressActive() const override { return Sel; }
    void SendRelease() override;
};

}  // namespace vokrin_u
