// The program entry: start-up and shut-down order only.
//
//  1. The configuration unit starts (log, journal, status file, plant link).
//  2. The application object, then the main form, whose creation builds the panel.
//  3. The event loop, until the quit file closes the main window (or at once after a start-up
//     error).
//  4. The main form is destroyed: its workers are joined, its controls released.
//  5. The bitmap catalogue goes, and last the configuration unit shuts down.

#include <memory>

#include "platform/gui/application.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"
#include "vokrin_u/vocabulary.h"

int main(int argc, char** argv) {
    vokrin_mem_u::Initialization();
    int status = 0;
    {
        platform::Application application(argc, argv);
        auto form = std::make_unique<vokrin_u::TForm1>(application);  // sets and clears Form1
        application.Run(form.get());
        form.reset();
        vokrin_u::ReleaseBitmapCatalogue();
    }
    status = vokrin_mem_u::ErrorInitialization ? 1 : 0;
    vokrin_mem_u::Finalization();
    return status;
}
