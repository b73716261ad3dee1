// The program entry: start-up and shut-down order only.
//
//  0. Termination signals are caught (they end the program through its normal shutdown), and
//     the working directory is locked for this copy of the program: a second copy ends here,
//     before it touches any file of the first.
//  1. The configuration unit starts (log, journal, status file, plant link).
//  2. The application object, then the main form, whose creation builds the panel, then the
//     reason dialog. Without a display the program reports a start-up error and ends instead.
//  3. The event loop, until the quit file or a termination signal closes the main window (or
//     at once after a start-up error).
//  4. The main form is destroyed: its workers are joined, its controls released; then the
//     reason dialog.
//  5. The bitmap catalogue goes, and last the configuration unit shuts down.
//
// Should the display go away while the panel runs, the same shutdown runs at once (without the
// widgets' release) and the program ends with status 1.
//
// `vokrin --check [DIR]` checks the plant directory DIR (the working directory by default)
// instead: the panel is built from its files as at a start and never run; nothing is written
// there and no plant link is attached (see vokrin_u/panel_check.h).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/gui/application.h"
#include "platform/os/instance_lock.h"
#include "platform/os/termination.h"
#include "unit1/form2.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/panel_check.h"
#include "vokrin_u/vocabulary.h"
#include "vokrin_version.h"

namespace {

// The panel cannot be shown: a start-up error like a missing file, reported on standard error
// (the operator at a terminal) and in the log (the maintainer), with the status file at 11 and
// the configuration unit shut down.
void ReportNoDisplay(const std::string& reason) {
    const std::string message = "cannot show the panel: " + reason +
                                "; to run without a display, set QT_QPA_PLATFORM=offscreen";
    (void)std::fprintf(stderr, "vokrin: ERROR: %s\n", message.c_str());
    (void)std::fflush(stderr);
    vokrin_mem_u::LogWrite("ERROR: " + message);
    vokrin_mem_u::ErrorInitialization = true;
    vokrin_mem_u::WriteStatus(11, "Error Initialization");
    vokrin_mem_u::Finalization();
}

constexpr const char* kUsage =
    "usage: vokrin            run the panel in the working directory\n"
    "       vokrin --check [DIR]  check the plant directory DIR "
    "(default: the working directory)\n"
    "       vokrin --version      print the version\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--check") {
        if (argc > 3 || (argc == 3 && (argv[2][0] == '-' || argv[2][0] == '\0'))) {
            std::cerr << kUsage;
            return 2;
        }
        return vokrin_u::CheckPlantDirectory(argc == 3 ? argv[2] : ".", "vokrin", std::cout,
                                             std::cerr);
    }
    if (argc > 1 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "vokrin " VOKRIN_VERSION "\n";
        return 0;
    }
    platform::CatchTerminationRequests();

    std::error_code ec;
    const std::string directory = std::filesystem::current_path(ec).string();
    bool heldElsewhere = false;
    std::string error;
    const auto lock = platform::InstanceLock::Acquire(".", &heldElsewhere, &error);
    if (!lock) {
        if (heldElsewhere) {
            (void)std::fprintf(stderr,
                               "vokrin: ERROR: another vokrin is already running in %s; this one "
                               "ends without touching its files\n",
                               directory.c_str());
        } else {
            (void)std::fprintf(stderr, "vokrin: ERROR: %s\n", error.c_str());
        }
        return EXIT_FAILURE;
    }

    // Every start-up and construction decision is logged; it outlives the form that is handed it.
    vokrin_mem_u::Decisions decisions(vokrin_mem_u::Decisions::Mode::Run);
    vokrin_mem_u::Initialization(decisions);
    std::string reason;
    if (!platform::Application::CanStart(argc, argv, &reason)) {
        ReportNoDisplay(reason);
        return EXIT_FAILURE;
    }
    {
        platform::Application application(argc, argv, [](const std::string& why) {
            ReportNoDisplay(why);
            std::_Exit(EXIT_FAILURE);
        });
        std::unique_ptr<vokrin_u::TForm1> form;
        application.OnDisplayLost([&form](const std::string& why) {
            (void)std::fprintf(stderr, "vokrin: ERROR: %s; shutting down\n", why.c_str());
            vokrin_mem_u::LogWrite("ERROR: " + why + "; shutting down");
            if (form) {
                form->ShutDownWithoutDisplay();
                vokrin_mem_u::Finalization();
            } else {
                // Lost while the form is still being built (its error box open): the workers
                // started so far are not stopped, so the plant link they use stays attached.
                vokrin_mem_u::Finalization(vokrin_mem_u::PlantLink::KeepAttached);
            }
            std::_Exit(EXIT_FAILURE);
        });
        form = std::make_unique<vokrin_u::TForm1>(application, decisions);  // sets, clears Form1
        auto reasons = std::make_unique<unit1::TForm2>();                   // sets and clears Form2
        application.Run(form.get());
        application.OnDisplayLost(nullptr);  // from here on the widget set's own end will do
        form.reset();
        reasons.reset();
        vokrin_u::ReleaseBitmapCatalogue();
    }
    const int status = vokrin_mem_u::ErrorInitialization ? EXIT_FAILURE : EXIT_SUCCESS;
    vokrin_mem_u::Finalization();
    return status;
}
