#include "platform/gui/application.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/display.h"
#include "platform/os/process.h"

namespace platform {
namespace {

// While the widget set starts: its messages, held back, and what to do if it gives up. The
// widget set may start threads of its own (a display connection's reader) that report too, so
// the state is guarded, and it lives as long as the process: a thread's late message never
// finds it gone.
struct Starting {
    std::mutex lock;
    std::vector<std::pair<QtMsgType, std::string>> held;  // guarded by lock
    Application::StartFailure onFailure;                  // guarded by lock
};

Starting& StartingState() {
    static Starting state;
    return state;
}

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::string line = text.toStdString();
    if (context.category != nullptr && std::string_view(context.category) != "default") {
        line = std::string(context.category) + ": " + line;
    }
    std::string reason = line.substr(0, line.find('\n'));
    Starting& starting = StartingState();
    Application::StartFailure onFailure;
    {
        const std::lock_guard<std::mutex> guard(starting.lock);
        if (type != QtFatalMsg) {
            starting.held.emplace_back(type, std::move(line));
            return;
        }
        // The widget set gives up (and would abort after this returns): the first thing it
        // said is usually the cause ("could not connect to display :9"), the fatal line the
        // verdict.
        for (const auto& [heldType, heldLine] : starting.held) {
            if (heldType == QtWarningMsg || heldType == QtCriticalMsg) {
                reason = heldLine.substr(0, heldLine.find('\n'));
                break;
            }
        }
        onFailure = starting.onFailure;
    }
    if (onFailure) {
        onFailure("the widget set cannot start: " + reason);
    }
    std::_Exit(EXIT_FAILURE);
}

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

bool Application::CanStart(int argc, char** argv, std::string* reason) {
    const auto chosen = EnvironmentVariable("QT_QPA_PLATFORM");
    if (chosen && !chosen->empty()) {
        return true;
    }
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform") {
            return true;
        }
    }
    return DisplayAvailable(reason);
}

Application::Application(int& argc, char** argv, StartFailure onFailure) {
    Starting& starting = StartingState();
    QtMessageHandler previous = nullptr;
    {
        const std::lock_guard<std::mutex> guard(starting.lock);
        starting.onFailure = std::move(onFailure);
        starting.held.clear();
        previous = qInstallMessageHandler(HoldStartMessage);
    }
    app_ = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    // It started after all: what it said while starting is passed on as usual.
    std::vector<std::pair<QtMsgType, std::string>> held;
    {
        const std::lock_guard<std::mutex> guard(starting.lock);
        held.swap(starting.held);
        starting.onFailure = nullptr;
    }
    for (const auto& [type, line] : held) {
        const QByteArray text = QByteArray::fromStdString(line);
        previous(type, QMessageLogContext(), QString::fromUtf8(text));
    }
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
