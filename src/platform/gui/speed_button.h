#pragma once

// A flat picture button: it shows a glyph, a hint (tool tip) on hover, carries an integer Tag,
// and reports mouse-down and mouse-up with the mouse button that caused them. The glyph's
// bottom-left pixel gives its transparent colour, so a round button shows round over the
// background picture.
//
// Every press ends in exactly one mouse-up, also when its release can never arrive: when the
// button is hidden (itself, or its window), disabled, or its window loses the activation while a
// mouse button is held, or when CancelPress() is called, the mouse-up handler runs at once for
// each button still held, and a real release that comes later is ignored. Commands that a press
// starts are thus always ended. (On X11 no other client can take the pointer while a button is
// held here: the server's implicit grab refuses it. A window manager that moves the focus away
// deactivates the window, which counts as above.)
//
// The visible flag is mirrored in an atomic: worker threads may read VisibleFlag() at any time
// (a widget's own isVisible() belongs to the GUI thread).

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/gui/visible_flag.h"

namespace platform {

enum class MouseButton { Left, Right, Middle, Other };

class SpeedButton : public WithVisibleFlag<QWidget> {
public:
    using MouseHandler = std::function<void(SpeedButton* sender, MouseButton button)>;

    explicit SpeedButton(QWidget* parent);

    // Shows its own copy of `glyph` (the caller's picture is never changed).
    void SetGlyph(const QImage& glyph);
    const QImage& Glyph() const { return glyph_; }

    void SetHint(const QString& hint) { setToolTip(hint); }
    QString Hint() const { return toolTip(); }

    void SetTag(std::int64_t tag) { tag_.store(tag, std::memory_order_release); }
    std::int64_t Tag() const { return tag_.load(std::memory_order_acquire); }

    // A flat button draws no frame; a raised one draws a thin bevel around the glyph.
    void SetFlat(bool flat);

    void OnMouseDown(MouseHandler handler) { mouseDown_ = std::move(handler); }
    void OnMouseUp(MouseHandler handler) { mouseUp_ = std::move(handler); }

    // Ends the presses whose release has not come: the mouse-up handler runs once for each mouse
    // button still held here. Nothing happens when none is. GUI thread.
    void CancelPress();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QImage glyph_;
    QPixmap shown_;  // the glyph with its transparent colour masked out
    bool flat_ = true;
    std::atomic<std::int64_t> tag_{0};
    MouseHandler mouseDown_;
    MouseHandler mouseUp_;
    Qt::MouseButtons held_;  // pressed here and not yet released; GUI thread
};

}  // namespace platform
