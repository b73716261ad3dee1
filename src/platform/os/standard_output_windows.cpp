#include "platform/os/standard_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace platform {

void UseBinaryStandardOutput() {
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

}  // namespace platform
