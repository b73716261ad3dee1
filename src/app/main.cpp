// The program entry: start-up and shut-down order only.
//
// The configuration unit starts first. Until the panel's window exists, the program then waits
// for the quit file, a file named "quit" in the working directory (checked once a second),
// deletes it and shuts the configuration unit down. After a start-up error there is nothing to
// wait for: it shuts down at once and ends with exit status 1.

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "vokrin_mem_u/vokrin_mem_u.h"

int main() {
    namespace mem = vokrin_mem_u;
    mem::Initialization();
    const bool failed = mem::ErrorInitialization.load();
    if (!failed) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (mem::FileExists("quit")) {
                mem::LogWrite("INFO: quit file found, exiting...");
                std::error_code ignored;
                std::filesystem::remove("quit", ignored);
                break;
            }
        }
    }
    mem::Finalization();
    return failed ? 1 : 0;
}
