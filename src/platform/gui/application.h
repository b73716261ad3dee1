#pragma once

// The application object: one per process, created in the main thread, which becomes the GUI
// thread. Terminate() may be called before Run(): the event loop then ends as soon as it starts.

#include <QApplication>

#include <memory>

class QWidget;

namespace platform {

class Application {
public:
    // Initialises the widget set. The program takes no arguments of its own; Qt's own (such as
    // -platform) are honoured.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The title other programs on the station see for the application.
    void SetTitle(const QString& title);
    QString Title() const;

    // Asks the event loop to end (now, or as soon as it starts).
    void Terminate();

    // Shows `mainWindow` and runs the event loop until Terminate() or until the main window is
    // closed. Returns the loop's exit code.
    int Run(QWidget* mainWindow);

private:
    std::unique_ptr<QApplication> app_;
};

}  // namespace platform
