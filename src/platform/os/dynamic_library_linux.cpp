#include "platform/os/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::Load(const std::string& path, std::string* error) {
    // RTLD_LOCAL keeps the library's symbols out of the global namespace: a plant library
    // exports names that must never resolve another library's references.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            // dlerror's text is per thread in glibc; plant libraries load in the main thread.
            const char* reason = ::dlerror();  // NOLINT(concurrency-mt-unsafe)
            *error = reason != nullptr ? reason : "cannot be loaded";
        }
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

DynamicLibrary::~DynamicLibrary() {
    ::dlclose(handle_);
}

void* DynamicLibrary::Symbol(const char* name) const {
    return ::dlsym(handle_, name);
}

}  // namespace platform
