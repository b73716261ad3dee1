#pragma once

// The focus supervisor: decides when the panel window is on the screen.
//
// Every 50 ms it reads "G_Operation" and the two Control keys. The panel is shown while the
// variable is above 1, or for the one poll at which both Control keys are first seen held
// (Stisk); it is hidden otherwise. Showing restores the window position from the position file,
// writes the "unhide" record and, with the reason dialog enabled, hides every selector switch and
// silo, bin and flush button, asks for the reason and shows again what the reason allows (the
// table in ShowAllowed); the application title becomes "VO-On". Hiding saves the position and
// writes the "hide" record. Independently, the PC-status button mirrors the PC-status input.
//
// Values that are not live (platform::ReadIsLive) neither show nor hide the panel: a
// "G_Operation" that is not live leaves Operation as it was; a PC-status input that is not live
// turns the PC-status button to its middle picture, neither on nor off. The supervisor also
// watches the plant link (platform::PlantValuesLive) at every poll, the dialog's included, and
// logs "ERROR: plant link lost: <cause>" once at each loss and "INFO: plant link restored" once
// at each return.
//
// Thread contract: Execute() reads the plant, the keys and the position file in its own thread;
// every change of a window, a control or the title runs in the GUI thread through the hand-over,
// which the thread waits for. While the reason dialog is open the supervisor polls nothing but
// the dialog (through the hand-over, every 50 ms) and its own termination request, so that the
// program can end at any time, the dialog open or not.

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/gui/worker_thread.h"

namespace vokrin_u {

class TThreadFocus final : public platform::WorkerThread {
public:
    static constexpr int kCycleMs = 50;
    static constexpr int kStartDelayMs = 100;
    // Virtual-key codes of the left and right Control keys.
    static constexpr int kLeftControl = 162;
    static constexpr int kRightControl = 163;

    // Create, in the GUI thread: resolves the PC-status input ("I_PC" of the base file, default
    // 255, its absolute value) and "G_Operation", logs them, sets the title "VO-Off", then starts
    // the thread.
    static platform::WorkerPtr Start();

    bool Konec() const { return StatKonec.load(std::memory_order_acquire); }

private:
    TThreadFocus() = default;

    // GUI thread, handed over by Execute.
    // The PC-status button shows SILOOPENSWITCH2 while the input is on, SILOOPENSWITCH1 while it
    // is off; nothing without a PC-status button.
    void DisplPC();
    // Logs "DEBUG: unhide", writes the "unhide" record and shows the main form; with the reason
    // dialog enabled and present, hides the selector controls, resets the dialog and opens it.
    // Returns whether the dialog was opened (ShowAllowed follows once it has closed).
    bool VisibleOn();
    // Shows the controls that the dialog's last reason allows.
    static void ShowAllowed();
    // Logs "DEBUG: hide", writes the "hide" record and hides the main form.
    void VisibleOff();

    // Sets the visibility of every grid control whose kind letter is in `CompTypes` ("w" switch
    // with its two labels, "s" silo-open, "b" bin-open, "f" bin-flush button) and whose
    // component is in `CompNums`. Other controls are never touched. GUI thread.
    static void ShowComponents(std::string_view CompTypes,
                               const std::vector<std::int32_t>& CompNums, bool Show);

    // The thread's state; Execute alone writes it once it runs, DisplPC reads StatusPC while the
    // thread waits for it.
    bool Zobr_New = false;
    std::uint8_t Operation = 0;
    std::int32_t OperationIndex = 0;
    std::uint8_t StatusPC = 0;
    bool StatusPCLive = true;
    bool OldStatusPC = false;
    bool OldStatusPCLive = true;
    bool LinkLive = true;  // as last logged
    std::int32_t StatusPCIndex = 0;
    bool Minul = false;
    bool Stisk = false;
    std::atomic<bool> StatKonec{false};

    void Execute() override;
    // Waits while the reason dialog is open; false when termination was asked for meanwhile.
    bool AwaitReason();
    // Logs a change of whether the plant link's values are live.
    void WatchLink();
};

}  // namespace vokrin_u
