#include "vokrin_u/form1.h"

#include <QCloseEvent>
#include <QFont>
#include <QMoveEvent>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "platform/gui/message_box.h"
#include "platform/os/termination.h"
#include "platform/plant/plant_library.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/construction.h"
#include "vokrin_u/construction_error.h"
#include "vokrin_u/vocabulary.h"
#include "vokrin_u/worker_shutdown.h"

namespace vokrin_u {
namespace {

using vokrin_mem_u::LogWrite;
using vokrin_mem_u::WriteStatus;

// How long shutdown waits for the workers to end. Each notices its stop request within one
// polling cycle (50 to 300 ms); a worker still running after this is stuck.
constexpr auto kJoinTimeout = std::chrono::seconds(10);

bool QuitFileExists() {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(vokrin_mem_u::QuitFileName, ec));
}

// A quit file that cannot be deleted (a directory with something in it, a directory without
// write permission) would end every later start at its first look; the log says why.
void DeleteQuitFile() {
    std::error_code ec;
    std::filesystem::remove(vokrin_mem_u::QuitFileName, ec);
    if (ec) {
        LogWrite("WARNING: the quit file <" + vokrin_mem_u::ExpandPath(vokrin_mem_u::QuitFileName) +
                 "> cannot be deleted (" + ec.message() + "); it ends the next start too");
    }
}

}  // namespace

TForm1::TForm1(platform::Application& application, vokrin_mem_u::Decisions& decisions)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint),
      Image1(new platform::PictureControl(this)),
      application_(application),
      decisions_(decisions) {
    Form1 = this;  // from the start: the construction's controls and threads find it here
    setWindowTitle(QStringLiteral("Vokrin"));
    move(kInitialLeft, kInitialTop);
    setFixedSize(kInitialWidth, kInitialHeight);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, Qt::white);
    setPalette(colors);
    setAutoFillBackground(true);
    // Where the station's font is missing, the style hint picks the system's sans-serif face.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    Image1->setGeometry(0, 0, 717, 482);
    MirrorPosition();
    FormCreate();
}

TForm1::~TForm1() {
    FormDestroy();
    Form1 = nullptr;
}

void TForm1::FormCreate() {
    LogWrite("DEBUG: init1");
    if (vokrin_mem_u::ErrorInitialization) {
        LogWrite("ERROR: init error");
        if (!decisions_.Checking()) {
            WriteStatus(11, "Error Initialization");
        }
        application_.Terminate();
        return;
    }
    if (decisions_.Checking()) {
        // Only the construction: no quit file is looked at, no timer runs, no status is written.
        try {
            BuildPanel(*this, decisions_);
        } catch (const ConstructionError& error) {
            decisions_.Report(vokrin_mem_u::CFGFileName, "", "", error.what());
        }
        return;
    }
    application_.SetTitle(QStringLiteral("Vokrin"));

    if (QuitFileExists()) {
        LogWrite("WARNING: stale quit file found, deleting it...");
        DeleteQuitFile();
    }
    Quit_Timer =
        new platform::Timer(this, std::chrono::milliseconds(1000), [this] { On_Quit_Timer(); });
    Quit_Timer->SetEnabled(true);
    PlantLink_Timer = new platform::Timer(this, std::chrono::milliseconds(1000),
                                          [this] { On_PlantLink_Timer(); });
    PlantLink_Timer->SetEnabled(true);
    const std::int32_t heartbeatMs = platform::ConfirmPanelAlive();
    if (heartbeatMs > 0) {
        Alive_Timer = new platform::Timer(this, std::chrono::milliseconds(heartbeatMs),
                                          [] { platform::ConfirmPanelAlive(); });
        Alive_Timer->SetEnabled(true);
    }

    try {
        BuildPanel(*this, decisions_);
    } catch (const ConstructionError& error) {
        // The panel keeps what was built; the quit-file watch still ends the program.
        LogWrite(std::string("ERROR: ") + error.what());
        platform::ShowErrorMessage(this, QStringLiteral("Vokrin"),
                                   QString::fromStdString(error.what()));
        return;
    }
    WriteStatus(2, "OK");
}

void TForm1::On_Quit_Timer() {
    // A termination signal ends the program the way the quit file does.
    const std::string request = platform::TerminationRequested();
    if (!request.empty()) {
        LogWrite("INFO: " + request + " received, exiting...");
        close();
        return;
    }
    if (!QuitFileExists()) {
        return;
    }
    LogWrite("INFO: quit file found, exiting...");
    DeleteQuitFile();
    close();
}

void TForm1::On_PlantLink_Timer() {
    const std::string problem = platform::PlantLinkProblem();
    if (problem != plantLinkProblem_ && !problem.empty()) {
        LogWrite("ERROR: " + problem);  // "plant bus NAME was truncated to 100 bytes", ...
    }
    plantLinkProblem_ = problem;
}

void TForm1::closeEvent(QCloseEvent* event) {
    closing_.store(true, std::memory_order_release);
    event->accept();
}

void TForm1::setVisible(bool visible) {
    QWidget::setVisible(visible);
    shown_.store(isVisible(), std::memory_order_release);
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    MirrorPosition();
}

void TForm1::MirrorPosition() {
    left_.store(x(), std::memory_order_release);
    top_.store(y(), std::memory_order_release);
}

void TForm1::ReleaseHeldPresses() {
    // The buttons carry no meta-object of their own: qobject_cast would take any widget.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (auto* button = dynamic_cast<platform::SpeedButton*>(child)) {
            button->CancelPress();
        }
    }
}

void TForm1::ShutDownWithoutDisplay() {
    closing_.store(true, std::memory_order_release);
    WorkerThread::CloseHandOvers();
    FormDestroy();
}

void TForm1::PlaceAt(int left, int top) {
    move(left, top);
    placed_.store(true, std::memory_order_release);
}

void TForm1::FormDestroy() {
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    LogWrite("--------destroy----------");
    if (!decisions_.Checking()) {
        WriteStatus(3, "");
    }

    if (!decisions_.Checking() && placed_.load(std::memory_order_acquire)) {
        vokrin_ini::IniFile PosFile(vokrin_mem_u::PosFileName);
        PosFile.WriteInteger("Position", "Top", y());
        PosFile.WriteInteger("Position", "Left", x());
        std::string error;
        if (!PosFile.UpdateFile(&error)) {
            LogWrite("WARNING: position file <" + vokrin_mem_u::PosFileName +
                     "> not written: " + error);
        }
    }

    // A mouse press still held sends its zero write while the plant link is there for it.
    ReleaseHeldPresses();
    TerminateWorkers();
    LogWrite("");
    if (!decisions_.Checking()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    LogWrite("All threads terminated");
    LogWrite("Destroy OK");

    // Nothing a worker uses may go before the worker has ended: join them all, serving the
    // hand-overs they may be waiting for, and only then let the controls, the pictures and
    // (after this form) the plant link go.
    std::vector<WorkerThread*> workers;
    for (const auto& worker : Workers) {
        workers.push_back(worker.get());
    }
    if (!WorkerThread::JoinAll(workers, kJoinTimeout)) {
        // A worker that never ends would keep using what is about to be released: end the
        // process here, with the configuration unit's closing records, releasing nothing (the
        // plant link stays attached: the stuck worker may be inside it).
        LogWrite("ERROR: worker threads still running after " +
                 std::to_string(kJoinTimeout.count()) + " s; ending the process");
        vokrin_mem_u::Finalization(vokrin_mem_u::PlantLink::KeepAttached);
        std::_Exit(EXIT_FAILURE);
    }
    WorkerThread::CloseHandOvers();
    Workers.clear();
    for (auto* grid : {&TestSiloKeys, &TestBinKeys, &TestBinFlushKeys, &UniversalKeys}) {
        *grid = {};
    }
    TestLed = {};
    ThreadMeasure = {};
    PanelFocus = nullptr;
    // The controls go with the form, right after this: nothing may point at them any more.
    Switch = {};
    SiloOpenButton = {};
    BinOpenButton = {};
    BinFlushButton = {};
    UniversalButton = {};
    ComponetSwitch = {};
    ImageLed = {};
    PC_StatusButton = nullptr;
}

}  // namespace vokrin_u
