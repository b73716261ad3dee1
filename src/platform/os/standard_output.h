#pragma once

// Standard output and standard error as byte streams. One implementation per operating system
// (standard_output_linux.cpp, standard_output_windows.cpp).

namespace platform {

// Makes standard output and standard error pass bytes unchanged: what the program writes is what
// arrives, CR LF and LF alike (the Windows C runtime would otherwise turn every LF into CR LF, and
// CR LF into CR CR LF), so a tool's output is the same bytes on both systems. Call before
// anything is written to either.
void UseBinaryStandardStreams();

}  // namespace platform
