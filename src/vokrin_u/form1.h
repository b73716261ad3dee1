#pragma once

// The main window: a fixed-size, white window without title-bar buttons that shows the plant
// picture (Image1) with the panel's controls laid over it.
//
// Construction sets the window's fixed properties and runs FormCreate: after a start-up error it
// only reports it (status 11) and asks the application to end; otherwise it starts the quit-file
// watch, builds the panel and writes status 2. Destruction runs FormDestroy before any child
// widget goes: status 3, the window position saved, every worker asked to stop and then joined.
// Only a window that the position file has placed saves its position: a panel that ended before
// (a start-up error, a picture that cannot be read) would overwrite the saved one with its
// initial position.
// The form asks the Decisions object it is handed (vokrin_mem_u/decisions.h), which must outlive
// it, whether a configuration check runs: then creation only builds the panel, with its workers
// unstarted (no quit-file watch, no timer, no status written), and destruction writes no status
// and saves no position. The construction's decisions go to the same object.

#include <QWidget>

#include <atomic>
#include <string>

#include "platform/gui/application.h"
#include "platform/gui/picture_control.h"
#include "platform/gui/speed_button.h"
#include "platform/gui/timer.h"

namespace vokrin_mem_u {
class Decisions;
}

namespace vokrin_u {

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The window's position and client size when it is created, before the construction sizes
    // it to the plant picture and the position file places it.
    static constexpr int kInitialLeft = 369;
    static constexpr int kInitialTop = 111;
    static constexpr int kInitialWidth = 630;
    static constexpr int kInitialHeight = 449;

    TForm1(platform::Application& application, vokrin_mem_u::Decisions& decisions);
    ~TForm1() override;

    platform::Timer* Quit_Timer = nullptr;  // owned by the form
    // Checks the built-in plant bus once a second and logs damage to it (a truncated, removed
    // or overwritten segment) once: a damaged bus stays damaged for this process. Owned by the
    // form.
    platform::Timer* PlantLink_Timer = nullptr;
    // Confirms to a plant link that keeps a heartbeat for the controller's watchdog that this
    // panel's event loop turns: once per heartbeat period, so that a panel that is killed,
    // stopped or whose GUI thread hangs stops the heartbeat within two periods. Null when the
    // link keeps none. Owned by the form.
    platform::Timer* Alive_Timer = nullptr;
    platform::PictureControl* Image1;  // owned by the form

    void On_Quit_Timer();
    void On_PlantLink_Timer();
    void FormCreate();
    void FormDestroy();

    // The ordered shutdown when the display has gone: hand-overs are closed first (no worker
    // may wait for a GUI thread that can no longer draw), then FormDestroy runs as usual. The
    // caller shuts the configuration unit down and ends the process; the form is not destroyed.
    void ShutDownWithoutDisplay();

    // Ends every mouse press on the panel whose release has not come, as its release would.
    void ReleaseHeldPresses();

    platform::Application& App() { return application_; }

    // The window's visibility and its position (the frame's left and top edges, screen pixels),
    // readable from any thread: the focus supervisor reads them without a hand-over.
    bool Shown() const { return shown_.load(std::memory_order_acquire); }
    // Whether the window is being closed for good (the program ends): from then on nothing may
    // show it again.
    bool Closing() const { return closing_.load(std::memory_order_acquire); }
    int Left() const { return left_.load(std::memory_order_acquire); }
    int Top() const { return top_.load(std::memory_order_acquire); }
    void setVisible(bool visible) override;
    // Moves the window to a position read from the position file; from then on destruction
    // saves where the window is. GUI thread.
    void PlaceAt(int left, int top);

    // Mouse handlers of the controls (form1_handlers.cpp), GUI thread. `sender` is the control
    // the handler was bound to by its Init.
    // A selector switch: the right button steps forward, any other steps back, never past the
    // ends; the glyph and both labels are refreshed even when the position stays.
    void SwitchMouseDown(platform::SpeedButton* sender, platform::MouseButton button);
    // A silo-open button: the right button opens the switch's silo with code plus 32, any other
    // with the plain code; release sends the zero write. The switch does not move.
    void SiloOpenSwitchMouseDown(platform::SpeedButton* sender, platform::MouseButton button);
    void SiloOpenSwitchMouseUp(platform::SpeedButton* sender, platform::MouseButton button);
    // Bin-open and bin-flush buttons: only the left button presses; release by any button sends
    // the zero write.
    void BinOpenButtonMouseDown(platform::SpeedButton* sender, platform::MouseButton button);
    void BinOpenButtonMouseUp(platform::SpeedButton* sender, platform::MouseButton button);
    void BinFlushButtonMouseDown(platform::SpeedButton* sender, platform::MouseButton button);
    void BinFlushButtonMouseUp(platform::SpeedButton* sender, platform::MouseButton button);
    // A universal button: only the left button presses (held picture, then the command with
    // the button's MouseBin()) and releases (released picture, then the zero write).
    void UniversalButtonMouseDown(platform::SpeedButton* sender, platform::MouseButton button);
    void UniversalButtonMouseUp(platform::SpeedButton* sender, platform::MouseButton button);

protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose: the default action
    void moveEvent(QMoveEvent* event) override;

private:
    void MirrorPosition();

    platform::Application& application_;
    vokrin_mem_u::Decisions& decisions_;
    std::string plantLinkProblem_;  // the last one logged
    bool destroyed_ = false;        // FormDestroy has run
    std::atomic<bool> shown_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> placed_{false};  // PlaceAt has run
    std::atomic<int> left_{0};
    std::atomic<int> top_{0};
};

}  // namespace vokrin_u
