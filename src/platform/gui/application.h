#pragma once

// The application object: one per process, created in the main thread, which becomes the GUI
// thread. Terminate() may be called before Run(): the event loop then ends as soon as it starts.
//
// Starting the widget set can fail: no display at all, a display that cannot be reached, a
// platform plugin that is missing or cannot start. CanStart() finds what it can before anything
// is tried; what only the widget set can find ends the process through the caller's handler
// instead of the widget set's own abort.

#include <QApplication>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

namespace platform {

class Application {
public:
    // Ends the process after the widget set failed to start; `reason` is one line. Must not
    // return (if it does, the process ends with status 1 at once).
    using StartFailure = std::function<void(const std::string& reason)>;

    // Whether the widget set has something to start on: a platform chosen with
    // QT_QPA_PLATFORM or the -platform argument (offscreen, for example), or a display. False
    // with one line in `*reason` otherwise.
    static bool CanStart(int argc, char** argv, std::string* reason);

    // Makes the Application created next start on the offscreen platform whatever display there
    // is (QT_QPA_PLATFORM is set for this process): for work that shows nothing.
    static void ChooseOffscreen();

    // Initialises the widget set. The program takes no arguments of its own; Qt's own (such as
    // -platform) are honoured. When the widget set cannot start, `onFailure` runs with its
    // reason and the process ends; its messages are kept back until then, so standard error
    // gets the caller's one line instead of the widget set's own.
    Application(int& argc, char** argv, StartFailure onFailure);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The title other programs on the station see for the application: a hidden top-level
    // window of its own carries it (on X11, found with `xdotool search --name TITLE`). It is
    // never shown and never appears in another window's caption. GUI thread only.
    void SetTitle(const QString& title);
    QString Title() const;

    // Ends the process when the connection to the display is lost while the program runs (the
    // X server died or went away): `handler` runs in the GUI thread with one line that says why,
    // and must not return; the widget set would otherwise end the process at once with status
    // 1, under the program's running threads. The handler may still change widgets (nothing is
    // drawn any more) but must not run the event loop or wait for it.
    using DisplayLost = std::function<void(const std::string& reason)>;
    void OnDisplayLost(DisplayLost handler);

    // Asks the event loop to end (now, or as soon as it starts).
    void Terminate();

    // Shows `mainWindow` and runs the event loop until Terminate() or until the main window is
    // closed. Returns the loop's exit code.
    int Run(QWidget* mainWindow);

private:
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QWidget> titleWindow_;  // after app_: it goes first
};

}  // namespace platform
