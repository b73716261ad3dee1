#include "platform/gui/application.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace platform {
namespace {

// Ends the event loop when the main window has closed, whatever other windows (a message box,
// a dialog) are still open.
class MainWindowCloseWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            // The window's own close handler may still refuse: decide once it has run.
            QPointer<QWidget> window = qobject_cast<QWidget*>(watched);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [window] {
                    if (window == nullptr || !window->isVisible()) {
                        QCoreApplication::quit();
                    }
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

Application::Application(int& argc, char** argv)
    : app_(std::make_unique<QApplication>(argc, argv)) {
    // The main window's closing ends the loop; no other window does.
    QApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application() = default;

void Application::SetTitle(const QString& title) {
    QApplication::setApplicationDisplayName(title);
}

QString Application::Title() const {
    return QApplication::applicationDisplayName();
}

void Application::Terminate() {
    // A queued quit is also honoured when it is asked for before the loop runs.
    QMetaObject::invokeMethod(app_.get(), &QCoreApplication::quit, Qt::QueuedConnection);
}

int Application::Run(QWidget* mainWindow) {
    if (mainWindow != nullptr) {
        mainWindow->installEventFilter(new MainWindowCloseWatch(mainWindow));
        QObject::connect(mainWindow, &QObject::destroyed, app_.get(), &QCoreApplication::quit);
        mainWindow->show();
    }
    return QApplication::exec();
}

}  // namespace platform
