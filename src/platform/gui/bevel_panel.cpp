/*
 * Painting works inward: the fill covers the whole widget, then the border and the two bevels each
 * take one pixel per side if present and hand the remaining rectangle on. The setters only store a
 * value and schedule a repaint.
 */
#include "platform/gui/bevel_panel.h"

#include <QPainter>

namespace platform {
namespace {

// Draws a one-pixel bevel just inside `rect` and returns the rectangle inside it.
QRect DrawBevel(QPainter& painter, const QRect& rect, Bevel bevel, const QPalette& colors) {
    if (bevel == Bevel::None) {
        return rect;
    }
    const QColor light = colors.color(QPalette::Light);
    const QColor dark = colors.color(QPalette::Dark);
    painter.setPen(bevel == Bevel::Raised ? light : dark);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    // Drawn second, this pair also takes the top-right and bottom-left corner pixels that the
    // first pair painted.
    painter.setPen(bevel == Bevel::Raised ? dark : light);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
    return rect.adjusted(1, 1, -1, -1);
}

}  // namespace

BevelPanel::BevelPanel(QWidget* parent)
    : WithVisibleFlag<QWidget>(parent), color_(palette().color(QPalette::Window)) {}

void BevelPanel::SetBevels(Bevel outer, Bevel inner) {
    outer_ = outer;
    inner_ = inner;
    update();
}

void BevelPanel::SetSingleBorder(bool border) {
    border_ = border;
    update();
}

void BevelPanel::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void BevelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_);
    QRect inside = rect();
    if (border_) {
        painter.setPen(Qt::black);
        // A one-pixel outline reaches one pixel past the given width and height: for a 100x20
        // panel, passing 99x19 keeps the right and bottom edges inside.
        painter.drawRect(inside.adjusted(0, 0, -1, -1));
        inside.adjust(1, 1, -1, -1);
    }
    inside = DrawBevel(painter, inside, outer_, palette());
    DrawBevel(painter, inside, inner_, palette());
}

}  // namespace platform
