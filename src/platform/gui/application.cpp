#include "platform/gui/application.h"

#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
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
    // Once started: the handler messages go on to, and what to do when the display is lost.
    QtMessageHandler passOn = nullptr;       // guarded by lock
    Application::DisplayLost onDisplayLost;  // guarded by lock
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

// The widget set's words when the display connection breaks under a running program (xcb: "The
// X11 connection broke (error 1). Did the X11 server die?"), after which it calls exit(1).
bool IsDisplayLoss(QtMsgType type, const QString& text) {
    return type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke"));
}

// The message handler while the program runs: every message goes on as before; the loss of the
// display, reported in the GUI thread, goes to the program's handler instead of ending the
// process under its running threads.
void WatchMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    Starting& state = StartingState();
    QtMessageHandler passOn = nullptr;
    Application::DisplayLost onDisplayLost;
    {
        const std::lock_guard<std::mutex> guard(state.lock);
        passOn = state.passOn;
        onDisplayLost = state.onDisplayLost;
    }
    if (passOn != nullptr) {
        passOn(type, context, text);
    }
    const QCoreApplication* app = QCoreApplication::instance();
    if (onDisplayLost && IsDisplayLoss(type, text) && app != nullptr &&
        QThread::currentThread() == app->thread()) {
        onDisplayLost("display connection lost: " + text.toStdString());
        std::_Exit(EXIT_FAILURE);
    }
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

void Application::ChooseOffscreen() {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}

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
    {
        const std::lock_guard<std::mutex> guard(starting.lock);
        starting.passOn = previous;
    }
    qInstallMessageHandler(WatchMessage);
    // The main window's closing ends the loop; no other window does.
    QApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application() {
    titleWindow_.reset();
    Starting& state = StartingState();
    QtMessageHandler passOn = nullptr;
    {
        const std::lock_guard<std::mutex> guard(state.lock);
        passOn = state.passOn;
        state.passOn = nullptr;
        state.onDisplayLost = nullptr;
    }
    qInstallMessageHandler(passOn);
}

void Application::SetTitle(const QString& title) {
    if (!titleWindow_) {
        // A window of its own, never shown: other programs find the application by this title,
        // as they find the station's native programs by their application window.
        titleWindow_ = std::make_unique<QWidget>(nullptr, Qt::Window);
        titleWindow_->setAttribute(Qt::WA_QuitOnClose, false);
        (void)titleWindow_->winId();  // the native window exists, unmapped, from now on
    }
    titleWindow_->setWindowTitle(title);
}

QString Application::Title() const {
    return titleWindow_ ? titleWindow_->windowTitle() : QString();
}

void Application::OnDisplayLost(DisplayLost handler) {
    Starting& state = StartingState();
    const std::lock_guard<std::mutex> guard(state.lock);
    state.onDisplayLost = std::move(handler);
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
