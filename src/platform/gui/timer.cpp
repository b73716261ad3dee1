/*
 * Wraps a QTimer that stays stopped until SetEnabled(true); an empty callback is skipped.
 */
#include "platform/gui/timer.h"

namespace platform {

Timer::Timer(QObject* parent, std::chrono::milliseconds interval, std::function<void()> onTimer)
    : QObject(parent), onTimer_(std::move(onTimer)) {
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (onTimer_) {
            onTimer_();
        }
    });
}

void Timer::SetEnabled(bool enabled) {
    if (enabled) {
        // On a timer already running, this restarts the interval from the beginning.
        timer_.start();
    } else {
        timer_.stop();
    }
}

}  // namespace platform
