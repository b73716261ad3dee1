#pragma once

// The polling thread of one LED: every 50 ms it reads the LED's signal (one byte, 0 off, any
// other value on) through the plant variable library and, only when the byte or whether it is
// live (platform::ReadIsLive) differs from what was last handed over, hands the new state to the
// GUI thread (Zmena, which calls SetLed, or SetNotLive for a value that is not live) and waits
// until it has run. It tests its termination request once per cycle, and sets StatKonec
// as its very last act.

#include <atomic>
#include <cstdint>

#include "platform/gui/worker_thread.h"
#include "vokrin_u/image_led.h"

namespace vokrin_u {

class TThreadTestLed final : public platform::WorkerThread {
public:
    static constexpr int kCycleMs = 50;

    // GUI thread: reads the signal once, shows that state on `led` at once (before the
    // thread exists), then starts the thread.
    static platform::WorkerPtr Start(TImageLed* led);

    bool Konec() const { return StatKonec.load(std::memory_order_acquire); }

    // Run in the GUI thread through the hand-over: shows Stav on the LED, or that it is not live.
    void Zmena();

    TImageLed* const IL;  // not owned
    // State last handed to the LED, and the byte each read fills. Only this thread changes them
    // once it runs; Zmena reads Stav while the thread waits for it.
    std::uint8_t Stav = 0;
    std::uint8_t B = 0;
    bool Live = true;  // whether Stav is a live value
    std::atomic<bool> StatKonec{false};

private:
    explicit TThreadTestLed(TImageLed* led);
    void Execute() override;
};

}  // namespace vokrin_u
