#pragma once

// A rectangular panel with an optional one-pixel black border and an outer and an inner bevel
// (none, raised or lowered) inside it, as the read-outs use it. Its visible flag is mirrored in
// an atomic.

#include <QColor>
#include <QWidget>

#include <atomic>

#include "platform/gui/visible_flag.h"

namespace platform {

enum class Bevel { None, Raised, Lowered };

class BevelPanel : public WithVisibleFlag<QWidget> {
public:
    explicit BevelPanel(QWidget* parent);

    void SetBevels(Bevel outer, Bevel inner);
    void SetSingleBorder(bool border);
    void SetColor(const QColor& color);
    void SetHint(const QString& hint) { setToolTip(hint); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel outer_ = Bevel::Raised;
    Bevel inner_ = Bevel::None;
    bool border_ = false;
    QColor color_;
};

}  // namespace platform
