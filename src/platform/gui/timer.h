#pragma once

// A repeating timer of the GUI thread: OnTimer runs every `interval` while it is enabled. It is
// owned by its Qt parent (a form), so it ends with it.

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace platform {

class Timer : public QObject {
    Q_OBJECT

public:
    Timer(QObject* parent, std::chrono::milliseconds interval, std::function<void()> onTimer);

    void SetEnabled(bool enabled);

private:
    QTimer timer_;
    std::function<void()> onTimer_;
};

}  // namespace platform
