/*
 * Presses are tracked in `held_`, a set of mouse buttons that decides whether a mouse-up is still
 * owed. A press adds its button; a release, or CancelPress() on hiding, disabling or window
 * deactivation, removes it and then reports the mouse-up. Painting is separate and uses a pixmap
 * that SetGlyph() masks beforehand.
 */
#include "platform/gui/speed_button.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

namespace platform {
namespace {

MouseButton FromQt(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return MouseButton::Left;
        case Qt::RightButton:
            return MouseButton::Right;
        case Qt::MiddleButton:
            return MouseButton::Middle;
        default:
            return MouseButton::Other;
    }
}

}  // namespace

SpeedButton::SpeedButton(QWidget* parent) : WithVisibleFlag<QWidget>(parent) {
    // paintEvent() fills no background, so what lies behind shows around the glyph.
    setAttribute(Qt::WA_NoSystemBackground);
}

void SpeedButton::SetGlyph(const QImage& glyph) {
    glyph_ = glyph;  // implicitly shared: a later change of the caller's picture detaches it
    shown_ = QPixmap::fromImage(glyph_);
    if (!glyph_.isNull()) {
        // Rows count from the top: in a glyph 24 pixels high the bottom-left pixel is (0, 23).
        const QColor transparent = glyph_.pixelColor(0, glyph_.height() - 1);
        shown_.setMask(
            QBitmap::fromImage(glyph_.convertToFormat(QImage::Format_RGB32)
                                   .createMaskFromColor(transparent.rgb(), Qt::MaskInColor)));
    }
    update();
}

void SpeedButton::SetFlat(bool flat) {
    flat_ = flat;
    update();
}

void SpeedButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!shown_.isNull()) {
        painter.drawPixmap((width() - shown_.width()) / 2, (height() - shown_.height()) / 2,
                           shown_);
    }
    if (!flat_) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.drawLine(0, 0, 0, height() - 1);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, height() - 1, width() - 1, height() - 1);
        painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    }
}

void SpeedButton::mousePressEvent(QMouseEvent* event) {
    // Recorded before the handler runs, so a handler that hides or disables the button still gets
    // its mouse-up through CancelPress().
    held_ |= event->button();
    if (mouseDown_) {
        mouseDown_(this, FromQt(event->button()));
    }
}

void SpeedButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!held_.testFlag(event->button())) {
        return;  // its press was ended already (CancelPress), or never came here
    }
    // Cleared before the handler runs: if that hides the button, CancelPress() finds nothing left
    // to report twice.
    held_ &= ~Qt::MouseButtons(event->button());
    if (mouseUp_) {
        mouseUp_(this, FromQt(event->button()));
    }
}

void SpeedButton::CancelPress() {
    const Qt::MouseButtons held = held_;
    // Emptied before any handler runs, so a nested call does nothing.
    held_ = Qt::NoButton;
    // Walks the bits upward: left (1) and right (2) give 3, so bits 1 and 2 are reported and 4
    // ends the loop. The zero test stops it if the shift runs out of bits.
    for (unsigned bit = 1; bit != 0 && bit <= static_cast<unsigned>(held.toInt()); bit <<= 1U) {
        const auto button = static_cast<Qt::MouseButton>(bit);
        if (held.testFlag(button) && mouseUp_) {
            mouseUp_(this, FromQt(button));
        }
    }
}

void SpeedButton::hideEvent(QHideEvent* event) {
    CancelPress();  // hidden, itself or with its window: no release will reach it
    WithVisibleFlag<QWidget>::hideEvent(event);
}

void SpeedButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        CancelPress();
    }
    WithVisibleFlag<QWidget>::changeEvent(event);
}

bool SpeedButton::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) {
        CancelPress();  // its window no longer active: the release may go elsewhere
    }
    return WithVisibleFlag<QWidget>::event(event);
}

}  // namespace platform
