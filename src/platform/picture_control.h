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

namespace platform {

class PictureControl : public QWidget {
    Q_OBJECT

public:
    explicit PictureControl(QWidget* parent);

    // Shows its own copy of `picture`.
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

    // Pixels of exactly this colour are not drawn; nullopt draws every pixel.
    void SetTransparentColor(std::optional<QColor> color);

    void setVisible(bool visible) override;
    bool VisibleFlag() const { return visibleFlag_.load(std::memory_order_acquire); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Prepare();

    QImage picture_;
    QPixmap shown_;
    std::optional<QColor> transparent_;
    std::atomic<bool> visibleFlag_{true};
};

}  // namespace platform
