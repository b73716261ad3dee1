#include "platform/process.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>

namespace platform {

std::int32_t CurrentProcessId() { return static_cast<std::int32_t>(::GetCurrentProcessId()); }

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    char* value = nullptr;
    std::size_t length = 0;
    if (::_dupenv_s(&value, &length, name.c_str()) != 0 || value == nullptr) {
        return std::nullopt;
    }
    std::string result(value);
    std::free(value);
    return result;
}

}  // namespace platform
