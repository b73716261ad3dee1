#include "platform/os/standard_output.h"

namespace platform {

// POSIX streams never translate line ends.
void UseBinaryStandardStreams() {}

}  // namespace platform
