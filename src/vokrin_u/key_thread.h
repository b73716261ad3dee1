#pragma once

// The shape every key thread of the panel shares: a loop that runs one polling cycle, sleeps
// kCycleMs and tests its termination request once per cycle, so it leaves within one cycle (plus
// the pause after a press or release sent in it). A chord still active when the loop ends is
// released first (its picture and the zero write), so that no command stays active in the plant
// after the panel has ended. StatKonec is set as the very last act, and Konec() reports it.
//
// A derived thread says what one cycle does, whether a press is active (sent, not yet
// released), and how to release it.

#include <atomic>

#include "platform/gui/worker_thread.h"

namespace vokrin_u {

class TThreadKeys : public platform::WorkerThread {
public:
    // The polling period, and the pause after each press or release, in milliseconds.
    static constexpr int kCycleMs = 100;

    bool Konec() const { return StatKonec.load(std::memory_order_acquire); }

    std::atomic<bool> StatKonec{false};

protected:
    TThreadKeys() = default;

    // One polling cycle: test the keys, press or release.
    virtual void Cycle() = 0;
    // Whether a press was sent and its release has not been. Read only by the thread itself.
    virtual bool PressActive() const = 0;
    // Shows the released picture and sends the zero write; no pause.
    virtual void SendRelease() = 0;

    // Sleeps one polling period.
    static void Pause();

private:
    void Execute() final;
};

}  // namespace vokrin_u
