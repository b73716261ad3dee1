#include "vokrin_u/key_thread.h"

#include <chrono>

namespace vokrin_u {

void TThreadKeys::Pause() {
    Sleep(std::chrono::milliseconds(kCycleMs));
}

void TThreadKeys::Execute() {
    for (;;) {
        Cycle();
        Pause();
        if (Terminated()) {
            break;
        }
    }
    if (PressActive()) {
        // Leaving with a press active would leave its command active in the plant, with nobody
        // left to end it.
        SendRelease();
    }
    StatKonec.store(true, std::memory_order_release);
}

}  // namespace vokrin_u
