/*
 * Sets up a see-through label and copies its visibility to an atomic at each setVisible call.
 */
#include "platform/text_label.h"

#include <QPalette>

namespace platform {

TextLabel::TextLabel(QWidget* parent) : QLabel(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setMargin(0);
    visibleFlag_.store(!isHidden(), std::memory_order_release);
}

void TextLabel::SetTextColor(const QColor& color) {
    QPalette colors = palette();
    // Changing a copy of the palette keeps the label's other colours.
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);
}

void TextLabel::setVisible(bool visible) {
    QLabel::setVisible(visible);
    visibleFlag_.store(visible, std::memory_order_release);
}

}  // namespace platform
