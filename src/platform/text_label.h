#pragma once

// A text label on a transparent background, with a hint and a text colour. Its visible flag is
// mirrored in an atomic for worker threads, as SpeedButton's is.

#include <QColor>
#include <QLabel>

#include <atomic>

namespace platform {

class TextLabel : public QLabel {
    Q_OBJECT

public:
    explicit TextLabel(QWidget* parent);

    void SetTextColor(const QColor& color);
    void SetHint(const QString& hint) { setToolTip(hint); }

    void setVisible(bool visible) override;
    bool VisibleFlag() const { return visibleFlag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> visibleFlag_{true};
};

}  // namespace platform
