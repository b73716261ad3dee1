/*
 * Switches both C output streams to untranslated binary mode.
 */
#include "platform/os/standard_output.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <initializer_list>

namespace platform {

void UseBinaryStandardStreams() {
    for (std::FILE* stream : {stdout, stderr}) {
        // Bytes still buffered go out before the mode changes.
        std::fflush(stream);
        ::_setmode(::_fileno(stream), _O_BINARY);
    }
}

}  // namespace platform
