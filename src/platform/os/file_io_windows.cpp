#include "platform/os/file_io.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/os/file_io_p.h"
#include "platform/os/process.h"
#include "platform/os/windows_text.h"

#include <atomic>
#include <string>
#include <system_error>

namespace platform {
namespace {

void SetError(std::string* error, const std::string& what) {
    if (error != nullptr) {
        *error = what + ": " + std::system_category().message(static_cast<int>(::GetLastError()));
    }
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, p, chunk, &written, nullptr)) {
            return false;
        }
        p += written;
        left -= written;
    }
    return true;
}

// Opens `path` and makes sure that it is a file on disk (not a console, pipe or device).
// Returns INVALID_HANDLE_VALUE with `*error` set otherwise, the system's last error kept for
// the caller.
HANDLE OpenDiskFile(const std::string& path, DWORD access, DWORD disposition, std::string* error,
                    const char* what) {
    HANDLE file = ::CreateFileW(ToWide(path).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        SetError(error, what);
        ::SetLastError(code);
        return file;
    }
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        if (error != nullptr) {
            *error = "not a regular file";
        }
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool EndsWithLineFeed(HANDLE file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size) || size.QuadPart == 0) {
        return true;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD read = 0;
    return !::ReadFile(file, &last, 1, &read, &at) || read != 1 || last == '\n';
}

}  // namespace

bool AppendLine(const std::string& path, std::string_view line, std::string* error) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the end of the file.
    // Read access lets the last byte be checked; a file that only grants appending is appended
    // to without the check.
    bool readable = true;
    HANDLE file =
        OpenDiskFile(path, FILE_APPEND_DATA | GENERIC_READ, OPEN_ALWAYS, error, "cannot open");
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        readable = false;
        file = OpenDiskFile(path, FILE_APPEND_DATA, OPEN_ALWAYS, error, "cannot open");
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::string bytes = !readable || EndsWithLineFeed(file) ? std::string() : std::string("\r\n");
    bytes += line;
    DWORD written = 0;
    const BOOL ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (!ok) {
        SetError(error, "cannot write");
        ::CloseHandle(file);
        return false;
    }
    if (!::CloseHandle(file)) {
        SetError(error, "cannot close");
        return false;
    }
    if (written != bytes.size()) {
        if (error != nullptr) {
            *error = "short write";
        }
        return false;
    }
    return true;
}

bool WriteNewFile(const std::string& path, std::string_view bytes, std::string* error) {
    // Truncated only once it is known to be a file on disk.
    HANDLE file = OpenDiskFile(path, GENERIC_WRITE, OPEN_ALWAYS, error, "cannot create");
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!::SetEndOfFile(file)) {
        SetError(error, "cannot truncate");
        ::CloseHandle(file);
        return false;
    }
    const bool ok = WriteAll(file, bytes);
    if (!ok) {
        SetError(error, "cannot write");
    }
    if (!::CloseHandle(file) && ok) {
        SetError(error, "cannot close");
        return false;
    }
    return ok;
}

bool ReplaceWholeFile(const std::string& linkOrPath, std::string_view bytes, std::string* error) {
    // A link stays a link: the file it finally points to is replaced.
    const std::string path = FinalLinkTarget(linkOrPath);
    const DWORD attributes = ::GetFileAttributesW(ToWide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        if (error != nullptr) {
            *error = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "is a directory"
                                                                  : "not a regular file";
        }
        return false;
    }
    // A leftover of an earlier run with the same process id is stepped over, not reused.
    static std::atomic<unsigned> counter{0};
    std::wstring wideTemp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string temp = ReplacementName(path, ::GetCurrentProcessId(),
                                                 counter.fetch_add(1, std::memory_order_relaxed));
        wideTemp = ToWide(temp);
        file = ::CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        SetError(error, "cannot create temporary file");
        return false;
    }
    bool ok = WriteAll(file, bytes) && ::FlushFileBuffers(file);
    if (!ok) {
        SetError(error, "cannot write temporary file");
    }
    if (!::CloseHandle(file) && ok) {
        ok = false;
        SetError(error, "cannot close temporary file");
    }
    if (ok) {
        // A reader that opened the file without FILE_SHARE_DELETE (the C runtime's fopen does)
        // blocks the rename for as long as it holds the file: wait for it, up to 100 ms.
        const std::wstring widePath = ToWide(path);
        for (int attempt = 0;; ++attempt) {
            if (::MoveFileExW(wideTemp.c_str(), widePath.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                break;
            }
            const DWORD code = ::GetLastError();
            if (attempt >= 10 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) {
                ok = false;
                SetError(error, "cannot rename temporary file");
                break;
            }
            ::Sleep(10);
        }
    }
    if (!ok) {
        ::DeleteFileW(wideTemp.c_str());
    }
    return ok;
}

std::string FinalLinkTarget(const std::string& path) {
    const std::wstring wide = ToWide(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;  // no link (or nothing there): the caller's own spelling
    }
    // The system follows the whole chain when it opens the link. A dangling link cannot be
    // opened and is left as it is (a replacement then puts a file in its place).
    HANDLE file =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return path;
    }
    std::wstring final(32768, L'\0');
    const DWORD n =
        ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    ::CloseHandle(file);
    if (n == 0 || n >= final.size()) {
        return path;
    }
    final.resize(n);
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        final = L"\\\\" + final.substr(8);
    } else if (final.rfind(L"\\\\?\\", 0) == 0) {
        final = final.substr(4);
    }
    return FromWide(final.data(), static_cast<int>(final.size()));
}

std::vector<std::string> RemoveStaleReplacements(const std::string& path) {
    const std::string target = FinalLinkTarget(path);
    const std::size_t separator = target.find_last_of("\\/");
    const std::string directory =
        separator == std::string::npos ? std::string(".") : target.substr(0, separator);
    const std::string base = separator == std::string::npos ? target : target.substr(separator + 1);
    std::vector<std::string> removed;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(ToWide(directory + "\\" + base + ".~*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return removed;
    }
    do {
        const std::string name =
            FromWide(found.cFileName, static_cast<int>(::wcsnlen(found.cFileName, MAX_PATH)));
        const auto owner = ReplacementOwner(name, base);
        const std::string candidate = directory + "\\" + name;
        if (owner && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            !ProcessRunning(*owner) && ::DeleteFileW(ToWide(candidate).c_str())) {
            removed.push_back(candidate);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return removed;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           FileReadError* error) {
    FileReadError ignored;
    error = error != nullptr ? error : &ignored;
    HANDLE file = ::CreateFileW(ToWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            *error = {FileReadError::Kind::Missing, "file not found"};
        } else {
            *error = {FileReadError::Kind::Unreadable,
                      "cannot read: " + std::system_category().message(static_cast<int>(code))};
        }
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        ::CloseHandle(file);
        *error = {FileReadError::Kind::NotRegularFile, "not a regular file"};
        return std::nullopt;
    }
    if (!::GetFileSizeEx(file, &size) ||
        static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        ::CloseHandle(file);
        *error = {FileReadError::Kind::TooLarge, "too large (" + std::to_string(size.QuadPart) +
                                                     " bytes; the limit is " +
                                                     std::to_string(maxBytes) + " bytes)"};
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    const BOOL ok =
        content.empty() ||
        ::ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    ::CloseHandle(file);
    if (!ok) {
        *error = {FileReadError::Kind::Unreadable, "cannot read"};
        return std::nullopt;
    }
    content.resize(read);
    return content;
}

}  // namespace platform
