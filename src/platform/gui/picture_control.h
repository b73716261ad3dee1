#pragma once

// A picture shown unscaled from its top-left corner and clipped to the control's size, with an
// optional transparent colour: pixels of that colour show what lies beneath. Its visible flag is
// mirrored in an atomic for worker threads.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <optional>

#include "platform/gui/visible_flag.h"

namespace platform {

class PictureControl : public WithVisibleFlag<QWidget> {
public:
    explicit PictureControl(QWidget* parent);

    // Shows its own copy of `picture`.
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

    // Pixels of exactly this colour are not drawn; nullopt draws every pixel.
    void SetTransparentColor(std::optional<QColor> color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Prepare();

    QImage picture_;
    QPixmap shown_;
    std::optional<QColor> transparent_;
};

}  // namespace platform
