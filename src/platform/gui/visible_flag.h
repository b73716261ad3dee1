#pragma once

// Mirrors a widget's visible flag in an atomic, so that worker threads can read it at any time
// (a widget's own isVisible() belongs to the GUI thread). A child widget counts as visible until
// it is hidden, as its flag says before it is first shown.

#include <atomic>

namespace platform {

template <typename Widget>
class WithVisibleFlag : public Widget {
public:
    using Widget::Widget;

    void setVisible(bool visible) override {
        Widget::setVisible(visible);
        visibleFlag_.store(visible, std::memory_order_release);
    }

    bool VisibleFlag() const { return visibleFlag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> visibleFlag_{true};
};

}  // namespace platform
