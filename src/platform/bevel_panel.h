#pragma once

// A rectangular panel with an outer and an inner bevel (none, raised or lowered) and a caption
// drawn centred, as the read-outs use it. Its visible flag is mirrored in an atomic.

#include <QColor>
#include <QWidget>

#include <atomic>

namespace platform {

enum class Bevel { None, Raised, Lowered };

class BevelPanel : public QWidget {
    Q_OBJECT

public:
    explicit BevelPanel(QWidget* parent);

    void SetBevels(Bevel outer, Bevel inner);
    void SetCaption(const QString& caption);
    QString Caption() const { return caption_; }
    void SetColor(const QColor& color);
    void SetHint(const QString& hint) { setToolTip(hint); }

    void setVisible(bool visible) override;
    bool VisibleFlag() const { return visibleFlag_.load(std::memory_order_acquire); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel outer_ = Bevel::Raised;
    Bevel inner_ = Bevel::None;
    QString caption_;
    QColor color_;
    std::atomic<bool> visibleFlag_{true};
};

}  // namespace platform
