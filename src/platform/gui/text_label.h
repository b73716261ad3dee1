#pragma once

// A text label, on a transparent background unless given a colour of its own, with a hint and a
// text colour. Its visible flag is mirrored in an atomic for worker threads, as SpeedButton's is.

#include <QColor>
#include <QLabel>

#include <atomic>

#include "platform/gui/visible_flag.h"

namespace platform {

class TextLabel : public WithVisibleFlag<QLabel> {
public:
    explicit TextLabel(QWidget* parent);

    void SetTextColor(const QColor& color);
    // Fills the label with `color` behind its text.
    void SetBackgroundColor(const QColor& color);
    void SetHint(const QString& hint) { setToolTip(hint); }

private:
};

}  // namespace platform
