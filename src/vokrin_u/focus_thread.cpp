/*
 * Polls the plant and the keyboard in a worker thread and shows or hides the panel window to
 * match. Start fills the object in the GUI thread and launches it; from then on Execute compares
 * the wanted visibility with the form's own state and touches the window only when they differ.
 * Showing runs VisibleOn and, if that opened the dialog, AwaitReason and then ShowAllowed; hiding
 * saves the position before VisibleOff. The position file is handled in the worker, while widget
 * calls go through Synchronize, which waits for them.
 */
#include "vokrin_u/focus_thread.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "ini/ini_file.h"
#include "platform/gui/speed_button.h"
#include "platform/gui/text_label.h"
#include "platform/plant/key_state.h"
#include "platform/plant/plant_library.h"
#include "vokrin_mem_u/event_record.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/layout_geometry.h"
#include "vokrin_u/reason_dialog.h"
#include "vokrin_u/select_button.h"
#include "vokrin_u/switch.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_u {
namespace {

using vokrin_mem_u::LogWrite;

constexpr std::int32_t kDefaultPosition = 100;

struct WindowPosition {
    int left = kDefaultPosition;
    int top = kDefaultPosition;
};

// The position file's "Left" and "Top" (100 each when missing), kept on the X Window System's
// coordinate range: an edited file cannot send the window where the widget set's arithmetic
// overflows. Read anew at every use.
WindowPosition ReadPosition() {
    const vokrin_ini::IniFile PosFile(vokrin_mem_u::PosFileName);
    return {SaturatedPixel(PosFile.ReadInteger("Position", "Left", kDefaultPosition)),
            SaturatedPixel(PosFile.ReadInteger("Position", "Top", kDefaultPosition))};
}

// A failed write is only logged and does not stop the hiding; the next show then takes whatever
// position the file still holds.
void WritePosition(int left, int top) {
    vokrin_ini::IniFile PosFile(vokrin_mem_u::PosFileName);
    PosFile.WriteInteger("Position", "Top", top);
    PosFile.WriteInteger("Position", "Left", left);
    std::string error;
    if (!PosFile.UpdateFile(&error)) {
        LogWrite("WARNING: position file <" + vokrin_mem_u::PosFileName +
                 "> not written: " + error);
    }
}

// The supervisor of the running panel: a worker of its own kind, found through PanelFocus.
TThreadFocus* Focus(WorkerThread* worker) {
    // The cast is unchecked, so `worker` must be an object made by TThreadFocus::Start.
    return static_cast<TThreadFocus*>(worker);
}

template <typename Button>
void ShowButtons(Grid<Button>& grid, std::size_t x, std::size_t y,
                 const std::vector<std::int32_t>& CompNums, bool Show) {
    Button* button = grid[x][y];
    if (button != nullptr && Contains(CompNums, button->CompNum)) {
        button->setVisible(Show);
    }
}

}  // namespace

platform::WorkerPtr TThreadFocus::Start() {
    platform::WorkerPtr thread(new TThreadFocus());
    auto& self = *Focus(thread.get());
    const vokrin_ini::IniFile BaseFile(vokrin_mem_u::BaseFileName);
    // The absolute value in 64 bits: -2147483648 has none in 32.
    const std::int64_t NumIO = std::llabs(static_cast<long long>(
        BaseFile.ReadInteger(names::BINARY_INPUTS, "I_PC", names::NO_SIGNAL)));
    const std::string SignalName = names::BinaryInputName(NumIO);
    // Only the number is compared, so an entry of 255 or -255 is reported like a missing one. The
    // input's name is resolved below in either case.
    if (NumIO != names::NO_SIGNAL) {
        std::string key = "I_PC";
        key.resize(32, ' ');
        LogWrite("   " + key + "  " + SignalName);
    } else {
        vokrin_mem_u::Report(vokrin_mem_u::BaseFileName, names::BINARY_INPUTS, "I_PC",
                             "missing: the supervisor reads the PC status from it");
    }
    self.StatusPCIndex = platform::IORShGetIdentVarName(SignalName.c_str());
    LogWrite("   StatusPCIndex  " + std::to_string(self.StatusPCIndex));
    self.OperationIndex = platform::MemShGetIdentVarName(OPERATIONNAME);
    self.Minul = false;
    self.Stisk = false;
    Form1->App().SetTitle(QStringLiteral("VO-Off"));
    // Must come last: once the thread runs, Execute reads both indexes without a lock.
    StartWorker(*thread);
    return thread;
}

void TThreadFocus::Execute() {
    LogWrite("*** Focus Execute");
    Sleep(std::chrono::milliseconds(kStartDelayMs));
    {
        // Read here and captured by value, so the GUI thread does no file access. PlaceAt also
        // marks the form as placed, without which FormDestroy would not save a position.
        const WindowPosition position = ReadPosition();
        Synchronize([position] {
            Form1->PlaceAt(position.left, position.top);
            Form1->hide();
        });
    }
    while (!Terminated()) {
        // Detects the moment both keys go down. First poll with both held: Minul is false, so
        // Stisk becomes true; second poll: Minul is true, so Stisk falls back to false. Releasing
        // either key clears both and arms the next press.
        if (platform::KeyHeld(kLeftControl) && platform::KeyHeld(kRightControl)) {
            Stisk = !Minul;
            Minul = true;
        } else {
            Minul = false;
            Stisk = false;
        }
        WatchLink();
        // Read into a copy, so that a value that is not live cannot disturb Operation: if it was 2
        // when the link failed, it stays 2 and the panel stays shown.
        std::uint8_t operation = Operation;
        if (platform::ReadIsLive(platform::MemShReadVar(OperationIndex, &operation))) {
            Operation = operation;
        }
        Zobr_New = Stisk || Operation > 1;

        // A window hidden because the program ends is not shown again: the close comes first in
        // the GUI thread, so a hand-over served after it sees it.
        if (Zobr_New && !Form1->Shown() && !Form1->Closing()) {
            const WindowPosition position = ReadPosition();
            // Set by the hand-over through references, which is sound because Synchronize waits.
            // Both stay false if the form turns out to be closing, and the title is then left
            // alone.
            bool shown = false;
            bool asking = false;
            Synchronize([&] {
                if (Form1->Closing()) {
                    return;
                }
                Form1->PlaceAt(position.left, position.top);
                asking = VisibleOn();
                shown = true;
            });
            // The wait happens in this thread, between two hand-overs, so the GUI thread stays
            // free to serve the dialog. A termination request leaves the main loop without
            // applying a reason.
            if (asking) {
                if (!AwaitReason()) {
                    break;
                }
                Synchronize([] { ShowAllowed(); });
            }
            if (shown) {
                Synchronize([] { Form1->App().SetTitle(QStringLiteral("VO-On")); });
            }
        } else if (!Zobr_New && Form1->Shown()) {
            WritePosition(Form1->Left(), Form1->Top());
            Synchronize([this] { VisibleOff(); });
        }

        StatusPCLive = platform::ReadIsLive(platform::IORShReadVar(StatusPCIndex, &StatusPC));
        // Compares on/off rather than the raw byte, so a change from 1 to 2 redraws nothing. The
        // old values start as off and live; the first redraw comes when the input differs from
        // that.
        if ((StatusPC != 0) != OldStatusPC || StatusPCLive != OldStatusPCLive) {
            Synchronize([this] { DisplPC(); });
            OldStatusPC = StatusPC != 0;
            OldStatusPCLive = StatusPCLive;
        }
        Sleep(std::chrono::milliseconds(kCycleMs));
    }
    LogWrite("*** Focus Terminated ");
    // The thread's last act; the release store pairs with the acquire load in Konec().
    StatKonec.store(true, std::memory_order_release);
}

// Termination is tested after each sleep and before the next hand-over, so a stop request is
// noticed within about one cycle even if the dialog stays open.
bool TThreadFocus::AwaitReason() {
    for (;;) {
        Sleep(std::chrono::milliseconds(kCycleMs));
        if (Terminated()) {
            return false;
        }
        WatchLink();
        bool open = false;
        // Form2 is examined in the GUI thread only; a dialog that no longer exists counts as
        // closed.
        Synchronize([&open] { open = Form2 != nullptr && Form2->IsOpen(); });
        if (!open) {
            return true;
        }
    }
}

// LinkLive starts as true, so a link that is down at the first poll is logged as lost, while a
// working one logs nothing.
void TThreadFocus::WatchLink() {
    std::string cause;
    const bool live = platform::PlantValuesLive(&cause);
    if (live != LinkLive) {
        LogWrite(live ? std::string("INFO: plant link restored")
                      : "ERROR: plant link lost: " + cause);
        LinkLive = live;
    }
}

// Liveness is tested before the value: a StatusPC left at 1 by a lost link selects picture 0, not
// 2.
void TThreadFocus::DisplPC() {
    if (PC_StatusButton != nullptr) {
        // The middle picture, neither position, for a status that is not live.
        PC_StatusButton->SetGlyph(SiloOpenSwitchBmp[!StatusPCLive ? 0 : StatusPC != 0 ? 2 : 1]);
    }
}

bool TThreadFocus::VisibleOn() {
    LogWrite("DEBUG: unhide");
    vokrin_mem_u::EventWrite(
        vokrin_mem_u::EventRecord(plant_names::JournalRecordType::Unhide).str());
    Form1->show();
    if (!vokrin_mem_u::EnableReasonDialog.load()) {
        return false;
    }
    // Hides components 1 to 4 before the question is asked; ShowAllowed only adds to this state.
    // Controls with another component number stay as they are.
    ShowComponents("wsbf", {1, 2, 3, 4}, false);
    if (Form2 == nullptr) {
        return false;  // nothing to ask: no reason, so nothing is shown again
    }
    Form2->Reset();
    Form2->ShowModal();
    return true;
}

// Only ever shows controls, so what a reason does not list stays hidden from VisibleOn until a
// later reason allows it.
void TThreadFocus::ShowAllowed() {
    switch (Form2 != nullptr ? Form2->Result() : kNoReason) {
        case kReasonAggregate:
            ShowComponents("wsbf", {1}, true);
            break;
        case kReasonCement:
            ShowComponents("wsbf", {2}, true);
            break;
        case kReasonAdmixture:  // component 4
            ShowComponents("wsbf", {4}, true);
            break;
        case kReasonWater:  // component 3
            ShowComponents("wsbf", {3}, true);
            break;
        case kReasonPreparation:
        case kReasonCleaning:
            // Components 1, 3 and 4 get all their controls back; the second call adds only the
            // bin-open button of component 2, whose switch, silo and flush buttons stay hidden.
            ShowComponents("wsbf", {1, 3, 4}, true);
            ShowComponents("b", {2}, true);
            break;
        case kReasonOther:
            ShowComponents("wsbf", {1, 2, 3, 4}, true);
            break;
        default:  // kReasonPause, or no reason yet: nothing
            break;
    }
}

// Hides the window only; the selector controls keep their own visibility for the next show.
void TThreadFocus::VisibleOff() {
    LogWrite("DEBUG: hide");
    vokrin_mem_u::EventWrite(vokrin_mem_u::EventRecord(plant_names::JournalRecordType::Hide).str());
    Form1->hide();
}

void TThreadFocus::ShowComponents(std::string_view CompTypes,
                                  const std::vector<std::int32_t>& CompNums, bool Show) {
    const auto has = [CompTypes](char letter) {
        return CompTypes.find(letter) != std::string_view::npos;
    };
    // Both bounds are inclusive, so the grids need MAXX + 1 by MAXY + 1 cells. Cells without a
    // control hold null and are skipped.
    for (std::size_t X = 0; X <= MAXX; ++X) {
        for (std::size_t Y = 0; Y <= MAXY; ++Y) {
            if (has('w')) {
                TSpeedButtonSwitch* sw = Switch[X][Y];
                if (sw != nullptr && Contains(CompNums, sw->CompNum)) {
                    sw->setVisible(Show);
                    // Either label may be absent independently of the other, hence the separate
                    // tests.
                    if (sw->L != nullptr) {
                        sw->L->setVisible(Show);
                    }
                    if (sw->LB != nullptr) {
                        sw->LB->setVisible(Show);
                    }
                }
            }
            if (has('s')) {
                ShowButtons(SiloOpenButton, X, Y, CompNums, Show);
            }
            if (has('b')) {
                ShowButtons(BinOpenButton, X, Y, CompNums, Show);
            }
            if (has('f')) {
                ShowButtons(BinFlushButton, X, Y, CompNums, Show);
            }
        }
    }
}

}  // namespace vokrin_u
