#include "platform/os/display.h"

namespace platform {

bool DisplayAvailable(std::string*) {
    return true;  // a program of the station's desktop session always has it
}

}  // namespace platform
