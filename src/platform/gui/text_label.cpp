#include "platform/gui/text_label.h"

#include <QPalette>

namespace platform {

TextLabel::TextLabel(QWidget* parent) : WithVisibleFlag<QLabel>(parent) {
    // A label without its own background fill lets the picture behind it show through. (A
    // translucent-background attribute would instead make the whole window keep an alpha
    // channel and convert the plant picture on every repaint.)
    setAutoFillBackground(false);
    setMargin(0);
}

void TextLabel::SetTextColor(const QColor& color) {
    // Read-outs set their colour at every display; an unchanged one must not cost a repaint.
    if (palette().color(QPalette::WindowText) == color) {
        return;
    }
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);
}

void TextLabel::SetBackgroundColor(const QColor& color) {
    QPalette colors = palette();
    colors.setColor(QPalette::Window, color);
    setPalette(colors);
    setAutoFillBackground(true);
}

}  // namespace platform
