/*
 * Both setters rebuild a masked pixmap through Prepare(), so painting is a plain copy. A null
 * picture leaves the pixmap null and nothing is drawn.
 */
#include "platform/gui/picture_control.h"

#include <QBitmap>
#include <QPainter>

namespace platform {

PictureControl::PictureControl(QWidget* parent) : WithVisibleFlag<QWidget>(parent) {}

void PictureControl::SetPicture(const QImage& picture) {
    picture_ = picture;  // implicitly shared: a later change of the caller's picture detaches it
    Prepare();
}

void PictureControl::SetTransparentColor(std::optional<QColor> color) {
    transparent_ = color;
    Prepare();
}

void PictureControl::Prepare() {
    shown_ = QPixmap::fromImage(picture_);
    if (transparent_ && !picture_.isNull()) {
        // RGB32 makes every pixel opaque, as rgb() does for the colour, so the comparison depends
        // on red, green and blue alone.
        shown_.setMask(
            QBitmap::fromImage(picture_.convertToFormat(QImage::Format_RGB32)
                                   .createMaskFromColor(transparent_->rgb(), Qt::MaskInColor)));
    }
    update();
}

void PictureControl::paintEvent(QPaintEvent*) {
    if (!shown_.isNull()) {
        QPainter(this).drawPixmap(0, 0, shown_);
    }
}

}  // namespace platform
