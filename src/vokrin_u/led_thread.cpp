/*
 * Reads a signal once before its thread starts and then in a loop, passing changes to the LED in
 * the GUI thread. Synchronize waits for Zmena, which lets both threads use Stav and Live without a
 * lock.
 */
#include "vokrin_u/led_thread.h"

#include <chrono>

#include "platform/plant/plant_library.h"

namespace vokrin_u {

TThreadTestLed::TThreadTestLed(TImageLed* led) : IL(led) {}

platform::WorkerPtr TThreadTestLed::Start(TImageLed* led) {
    platform::WorkerPtr thread(new TThreadTestLed(led));
    auto& self = static_cast<TThreadTestLed&>(*thread);
    self.Live = platform::ReadIsLive(platform::IORShReadVar(led->Index, &self.B));
    // Seeds the comparison in Execute, so its first cycle hands over nothing unless the signal has
    // changed since.
    self.Stav = self.B;
    Synchronize([&self] { self.Zmena(); });  // in the GUI thread: runs at once
    StartWorker(*thread);
    return thread;
}

void TThreadTestLed::Zmena() {
    if (Live) {
        IL->SetLed(Stav != 0);
    } else {
        IL->SetNotLive();
    }
}

void TThreadTestLed::Execute() {
    for (;;) {
        const bool live = platform::ReadIsLive(platform::IORShReadVar(IL->Index, &B));
        if (B != Stav || live != Live) {
            Stav = B;
            Live = live;
            Synchronize([this] { Zmena(); });
        }
        Sleep(std::chrono::milliseconds(kCycleMs));
        if (Terminated()) {
            break;
        }
    }
    StatKonec.store(true, std::memory_order_release);
}

}  // namespace vokrin_u
