#pragma once

// Loading a shared library (.so on Linux, .dll on Windows) and looking up its exported C
// functions. One implementation per operating system.

#include <memory>
#include <string>

namespace platform {

class DynamicLibrary {
public:
    // Loads the library at `path`. Returns null when it cannot be loaded, with the loader's
    // reason in `*error` when `error` is not null. The library stays loaded as long as the
    // returned object lives.
    static std::unique_ptr<DynamicLibrary> Load(const std::string& path, std::string* error);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Address of the exported symbol `name` (C linkage, undecorated), or null when the library
    // does not export it.
    void* Symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    void* handle_;
};

}  // namespace platform
