#pragma once

// Windows only: converting the program's narrow strings for the wide Windows API.
//
// Paths and names are narrow strings in the system's ANSI code page, as the configuration files
// hold them (Windows-1250 on the plant's stations) and as std::filesystem reads narrow paths on
// Windows; converting with that same code page keeps "exists" and "open" agreeing on every
// path.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <system_error>

namespace platform {

inline std::wstring ToWide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

inline std::string FromWide(const wchar_t* text, int length) {
    if (length <= 0) {
        return {};
    }
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), n, nullptr, nullptr);
    return narrow;
}

// The system's text for error `code`, as one line, with the code: "Access denied (error 5)".
// Messages with inserts ("%1 is not a valid Win32 application") are given with the insert
// unfilled, where the C++ library's text would be "Unknown error code".
inline std::string SystemErrorText(DWORD code) {
    std::string text = std::system_category().message(static_cast<int>(code));
    if (text.rfind("Unknown error", 0) == 0) {
        wchar_t* buffer = nullptr;
        const DWORD length =
            ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (length > 0) {
            text = FromWide(buffer, static_cast<int>(length));
        }
        ::LocalFree(buffer);
        while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' ||
                                 text.back() == '\n')) {
            text.pop_back();
        }
    }
    return text + " (error " + std::to_string(code) + ")";
}

}  // namespace platform
