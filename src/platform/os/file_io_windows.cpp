#include "platform/os/file_io.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/os/file_io_p.h"
#include "platform/os/process.h"
#include "platform/os/windows_text.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {
namespace {

// Attributes of a replaced file that its replacement takes over. The archive attribute is not
// among them: a new file has it, as a changed file should.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

void SetError(std::string* error, const std::string& what) {
    if (error != nullptr) {
        *error = what;
    }
}

void SetSystemError(std::string* error, const std::string& what, DWORD code) {
    SetError(error, what + ": " + std::system_category().message(static_cast<int>(code)));
}

// `attributes` less the read-only one, as SetFileAttributesW takes them (none is "normal").
DWORD WithoutReadOnly(DWORD attributes) {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Whether `path` names a device rather than a file: a name the system reserves (CON, NUL, COM1,
// ...; which ones, in which directories and with which extensions, is the system's to say) has
// the full path "\\.\NAME", and so has anything else in the device namespace ("\\.\pipe\x",
// "\\.\C:"), except files reached through a drive or a share ("\\.\C:\dir\file",
// "\\.\UNC\server\share\file").
bool NamesDevice(const std::wstring& path) {
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return false;
    }
    std::wstring full(needed, L'\0');
    const DWORD n = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (n == 0 || n >= needed) {
        return false;
    }
    full.resize(n);
    if (full.size() < 4 || full.compare(0, 4, L"\\\\.\\") != 0) {
        return false;
    }
    const std::wstring_view rest = std::wstring_view(full).substr(4);
    const bool throughDrive = rest.size() >= 3 && rest[1] == L':' && IsSeparator(rest[2]);
    const bool throughShare =
        rest.size() >= 4 && ::_wcsnicmp(rest.data(), L"UNC", 3) == 0 && IsSeparator(rest[3]);
    return !throughDrive && !throughShare;
}

// Whether `file` is a file on disk: not a console, pipe or character device (NUL, a serial
// port), and not a directory.
bool IsDiskFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return ::GetFileType(file) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Writes all of `bytes` to `file`, going on after short writes. Used only for whole-file
// writes; appends go out in one call instead. Returns 0, or the system's error code.
DWORD WriteAll(HANDLE file, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, p, chunk, &written, nullptr)) {
            return ::GetLastError();
        }
        p += written;
        left -= written;
    }
    return 0;
}

// Whether the file behind `file` is empty or ends with a line feed. A file whose last byte
// cannot be read is taken as ending with one.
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

bool MissingPath(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

HANDLE OpenDiskFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags,
                    const char* what, std::string* error, DWORD* code) {
    DWORD ignored = 0;
    code = code != nullptr ? code : &ignored;
    *code = 0;
    const std::wstring wide = ToWide(path);
    if (NamesDevice(wide)) {
        SetError(error, kNotRegular);
        return INVALID_HANDLE_VALUE;
    }
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD failed = ::GetLastError();
        const bool creates =
            disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS || disposition == CREATE_NEW;
        if (!creates || failed != ERROR_FILE_NOT_FOUND) {
            *code = failed;
            SetSystemError(error, what, failed);
            return INVALID_HANDLE_VALUE;
        }
    } else if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        SetError(error, kNotRegular);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file =
        ::CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *code = ::GetLastError();
        SetSystemError(error, what, *code);
        return file;
    }
    // The path may have changed since it was looked at.
    if (!IsDiskFile(file)) {
        ::CloseHandle(file);
        SetError(error, kNotRegular);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool AppendLine(const std::string& path, std::string_view line, std::string* error) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the end of the file.
    // Read access lets the last byte be checked; a file that only grants appending is appended
    // to without the check.
    DWORD code = 0;
    bool readable = true;
    HANDLE file = OpenDiskFile(path, FILE_APPEND_DATA | GENERIC_READ, OPEN_ALWAYS, 0, "cannot open",
                               error, &code);
    if (file == INVALID_HANDLE_VALUE && code == ERROR_ACCESS_DENIED) {
        readable = false;
        file = OpenDiskFile(path, FILE_APPEND_DATA, OPEN_ALWAYS, 0, "cannot open", error, &code);
    }
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::string bytes = !readable || EndsWithLineFeed(file) ? std::string() : std::string("\r\n");
    bytes += line;
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        code = ::GetLastError();
        ::CloseHandle(file);
        SetSystemError(error, "cannot write", code);
        return false;
    }
    if (!::CloseHandle(file)) {
        SetSystemError(error, "cannot close", ::GetLastError());
        return false;
    }
    if (written != bytes.size()) {
        SetError(error, "short write (" + std::to_string(written) + " of " +
                            std::to_string(bytes.size()) + " bytes)");
        return false;
    }
    return true;
}

bool WriteNewFile(const std::string& path, std::string_view bytes, std::string* error) {
    // Truncated only once it is known to be a file on disk.
    HANDLE file =
        OpenDiskFile(path, GENERIC_WRITE, OPEN_ALWAYS, 0, "cannot create", error, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    if (!::SetEndOfFile(file)) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(file);
        SetSystemError(error, "cannot truncate", code);
        return false;
    }
    if (const DWORD code = WriteAll(file, bytes); code != 0) {
        ::CloseHandle(file);
        SetSystemError(error, "cannot write", code);
        return false;
    }
    if (!::CloseHandle(file)) {
        SetSystemError(error, "cannot close", ::GetLastError());
        return false;
    }
    return true;
}

bool ReplaceWholeFile(const std::string& linkOrPath, std::string_view bytes, std::string* error) {
    // A link stays a link: the file it finally points to is replaced.
    const std::string path = FinalLinkTarget(linkOrPath);
    const std::wstring widePath = ToWide(path);
    if (NamesDevice(widePath)) {
        SetError(error, kNotRegular);
        return false;
    }
    const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        SetError(error,
                 (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "is a directory" : kNotRegular);
        return false;
    }
    const DWORD kept = exists ? attributes & kKeptAttributes : 0;
    // A leftover of an earlier run with the same process id is stepped over, not reused.
    static std::atomic<unsigned> counter{0};
    std::wstring wideTemp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD code = 0;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        const std::string temp = ReplacementName(path, ::GetCurrentProcessId(),
                                                 counter.fetch_add(1, std::memory_order_relaxed));
        wideTemp = ToWide(temp);
        file = ::CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        code = ::GetLastError();
        if (file == INVALID_HANDLE_VALUE && code != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        SetSystemError(error, "cannot create temporary file", code);
        return false;
    }
    std::string what = "cannot write temporary file";
    code = WriteAll(file, bytes);
    if (code == 0 && !::FlushFileBuffers(file)) {
        code = ::GetLastError();
        what = "cannot flush";
    }
    if (!::CloseHandle(file) && code == 0) {
        code = ::GetLastError();
        what = "cannot close temporary file";
    }
    // The replacement takes the replaced file's attributes along through the rename; a
    // read-only file is replaced (as it is on Linux, where the rename asks only the directory)
    // and stays read-only.
    if (code == 0 && kept != 0 && !::SetFileAttributesW(wideTemp.c_str(), kept)) {
        code = ::GetLastError();
        what = "cannot set permissions";
    }
    if (code == 0) {
        // The system refuses to rename over a read-only file: the attribute is taken off the
        // old file for the rename and put back should the rename fail. (A crash in between
        // leaves the old file as it was, writable.)
        const bool readOnly = (kept & FILE_ATTRIBUTE_READONLY) != 0;
        if (readOnly) {
            ::SetFileAttributesW(widePath.c_str(), WithoutReadOnly(attributes));
        }
        // A reader that opened the file without FILE_SHARE_DELETE (the C runtime's fopen does)
        // blocks the rename for as long as it holds the file: wait for it, up to 100 ms.
        for (int attempt = 0;; ++attempt) {
            if (::MoveFileExW(wideTemp.c_str(), widePath.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                break;
            }
            code = ::GetLastError();
            if (attempt >= 10 || (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION)) {
                what = "cannot rename temporary file";
                break;
            }
            code = 0;
            ::Sleep(10);
        }
        if (code != 0 && readOnly) {
            ::SetFileAttributesW(widePath.c_str(), attributes);
        }
    }
    if (code != 0) {
        ::SetFileAttributesW(wideTemp.c_str(), FILE_ATTRIBUTE_NORMAL);  // a read-only one too
        ::DeleteFileW(wideTemp.c_str());
        SetSystemError(error, what, code);
        return false;
    }
    return true;
}

std::filesystem::path NativePath(const std::string& path) {
    return std::filesystem::path(ToWide(path));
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
        const DWORD attributes = found.dwFileAttributes;
        if (!owner ||
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            ProcessRunning(*owner)) {
            continue;
        }
        // A replacement cut short after it took a read-only file's attributes is read-only too.
        const std::wstring wideCandidate = ToWide(candidate);
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            ::SetFileAttributesW(wideCandidate.c_str(), WithoutReadOnly(attributes));
        }
        if (::DeleteFileW(wideCandidate.c_str())) {
            removed.push_back(candidate);
        } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            ::SetFileAttributesW(wideCandidate.c_str(), attributes);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return removed;
}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes,
                                           FileReadError* error) {
    FileReadError ignored;
    error = error != nullptr ? error : &ignored;
    std::string reason;
    DWORD code = 0;
    HANDLE file = OpenDiskFile(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                               "cannot read", &reason, &code);
    if (file == INVALID_HANDLE_VALUE) {
        *error = OpenForReadingError(MissingPath(code), reason);
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file, &size)) {
        *error = UnreadableError(static_cast<int>(::GetLastError()));
        ::CloseHandle(file);
        return std::nullopt;
    }
    std::optional<std::string> content =
        ReadToEnd(static_cast<std::uint64_t>(size.QuadPart), maxBytes, error,
                  [file](char* buffer, std::size_t room) {
                      // ReadFile counts in a DWORD: at most 1 GiB a read.
                      const DWORD chunk = room > 0x40000000 ? 0x40000000 : static_cast<DWORD>(room);
                      DWORD n = 0;
                      if (!::ReadFile(file, buffer, chunk, &n, nullptr)) {
                          return ChunkRead{0, static_cast<int>(::GetLastError())};
                      }
                      return ChunkRead{n, 0};
                  });
    ::CloseHandle(file);
    return content;
}

}  // namespace platform
