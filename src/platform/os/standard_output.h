#pragma once

// Standard output as a byte stream. One implementation per operating system
// (standard_output_linux.cpp, standard_output_windows.cpp).

namespace platform {

// Makes standard output pass bytes unchanged: what the program writes is what arrives, CR LF and
// LF alike (the Windows C runtime would otherwise turn every LF into CR LF, and CR LF into
// CR CR LF). Call before anything is written to standard output.
void UseBinaryStandardOutput();

}  // namespace platform
