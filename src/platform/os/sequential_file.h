#pragma once

// Reading a regular file from its start to its end in blocks of the caller's size, for files too
// large to hold in memory at once (the event journal of a year). One implementation per
// operating system (sequential_file_linux.cpp, sequential_file_windows.cpp).
//
// Like file_io.h, nothing here ever blocks on a path that is not a regular file: the path is
// looked at before it is opened, the open never blocks, and what was opened is checked again;
// a directory, FIFO, device or socket is refused with the reason "not a regular file". A
// symbolic link counts as the file it points to.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class SequentialFile {
public:
    SequentialFile() = default;
    ~SequentialFile();  // closes the file
    SequentialFile(const SequentialFile&) = delete;
    SequentialFile& operator=(const SequentialFile&) = delete;

    // Opens `path` for reading. Returns false, with one line for a message in `*error` ("file
    // not found", "not a regular file", "cannot open: <the system's reason>"), when it cannot.
    bool Open(const std::string& path, std::string* error);

    // Reads the next bytes of the file, at most `size`, into `buffer`. Returns how many were
    // read (0 at the end of the file), or -1 with the reason in `*error` on a read error.
    // Interrupted reads are retried.
    std::ptrdiff_t Read(char* buffer, std::size_t size, std::string* error);

private:
    std::intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows; -1: none
};

}  // namespace platform
