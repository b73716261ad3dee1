#include "platform/gui/text_label.h"

#include <QPalette>

namespace platform {

TextLabel::TextLabel(QWidget* parent) : WithVisibleFlag<QLabel>(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setMargin(0);
}

void TextLabel::SetTextColor(const QColor& color) {
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);
}

}  // namespace platform
