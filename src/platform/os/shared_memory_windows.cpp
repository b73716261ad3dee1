#include "platform/os/shared_memory.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>
// aclapi.h needs windows.h first.
#include <aclapi.h>

#include "platform/os/windows_text.h"

#include <memory>
#include <system_error>

namespace platform {
namespace {

std::wstring MappingName(const std::string& name) {
    std::wstring wide = L"Local\\";
    for (const char c : name) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return wide;
}

std::string LastErrorText() {
    return SystemErrorText(::GetLastError());
}

// The account this process runs as, as an SDDL string ("S-1-5-21-..."); empty on failure.
std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::wstring result;
    if (size > 0) {
        auto buffer = std::make_unique<unsigned char[]>(size);
        if (::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
            const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.get());
            LPWSTR text = nullptr;
            if (::ConvertSidToStringSidW(user->User.Sid, &text)) {
                result = text;
                ::LocalFree(text);
            }
        }
    }
    ::CloseHandle(token);
    return result;
}

std::wstring SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) {
        return {};
    }
    std::wstring result = text;
    ::LocalFree(text);
    return result;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text) {
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');  // SIDs are ASCII
    }
    return narrow;
}

// A mapping that another user owns, or that grants access to anyone but its owner, could be
// read or forged by others: it is refused, as the Linux side refuses a foreign or open object.
// True when `mapping` is this user's alone; otherwise false with the reason in `*error`.
bool ThisUsersAlone(HANDLE mapping, const std::string& name, const std::wstring& user,
                    std::string* error) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD status = ::GetSecurityInfo(mapping, SE_KERNEL_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, &descriptor);
    if (status != ERROR_SUCCESS) {
        *error = "cannot read the security of shared memory " + name + ": " +
                 std::system_category().message(static_cast<int>(status)) + "; refused";
        return false;
    }
    std::string why;
    const std::wstring ownerText = SidText(owner);
    if (ownerText != user) {
        why = "belongs to another user (" + Narrow(ownerText) + ")";
    } else if (dacl == nullptr) {
        why = "is accessible to every user (no access list)";
    } else {
        for (DWORD i = 0; i < dacl->AceCount && why.empty(); ++i) {
            void* ace = nullptr;
            if (!::GetAce(dacl, i, &ace)) {
                why = "has an access list that cannot be read";
            } else if (static_cast<const ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
                const std::wstring granted =
                    SidText(const_cast<PSID>(static_cast<const void*>(&allowed->SidStart)));
                if (granted != user) {
                    why = "is accessible to other users (" + Narrow(granted) + ")";
                }
            }
        }
    }
    ::LocalFree(descriptor);
    if (!why.empty()) {
        *error = "shared memory " + name + " " + why + "; refused";
        return false;
    }
    return true;
}

std::size_t RegionSize(void* data) {
    MEMORY_BASIC_INFORMATION info{};
    ::VirtualQuery(data, &info, sizeof info);
    return info.RegionSize;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpenChecked(const std::string& name,
                                                                std::size_t size, bool* created,
                                                                std::string* error, bool* refused) {
    // Owner-only: full access for this process's account and nothing for anyone else. The
    // account is named by its SID: the "owner rights" SID would stand for whoever owns the
    // object, which for an elevated process is the Administrators group, and which Wine does
    // not resolve at all (every other process of the user was denied).
    const std::wstring user = CurrentUserSid();
    if (user.empty()) {
        *error = "cannot read this process's account: " + LastErrorText();
        return nullptr;
    }
    const std::wstring sddl = L"O:" + user + L"D:P(A;;GA;;;" + user + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        *error = "cannot build a security descriptor: " + LastErrorText();
        return nullptr;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const auto size64 = static_cast<unsigned long long>(size);
    HANDLE mapping = ::CreateFileMappingW(
        INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
        static_cast<DWORD>(size64 & 0xffffffffu), MappingName(name).c_str());
    const DWORD lastError = ::GetLastError();
    ::LocalFree(descriptor);
    if (mapping == nullptr) {
        *error = "cannot create shared memory " + name + ": " + LastErrorText();
        return nullptr;
    }
    *created = lastError != ERROR_ALREADY_EXISTS;
    if (!*created && !ThisUsersAlone(mapping, name, user, error)) {
        *refused = true;
        ::CloseHandle(mapping);
        return nullptr;
    }
    void* data = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (data == nullptr) {
        *error = "cannot map shared memory " + name + ": " + LastErrorText();
        ::CloseHandle(mapping);
        return nullptr;
    }
    const std::size_t mapped = *created ? size : RegionSize(data);
    return std::unique_ptr<SharedMemory>(
        new SharedMemory(data, mapped, reinterpret_cast<std::intptr_t>(mapping), name));
}

std::unique_ptr<SharedMemory> SharedMemory::OpenExistingChecked(const std::string& name,
                                                                bool* missing, std::string* error,
                                                                bool* refused) {
    HANDLE mapping =
        ::OpenFileMappingW(FILE_MAP_ALL_ACCESS | READ_CONTROL, FALSE, MappingName(name).c_str());
    if (mapping == nullptr) {
        *missing = ::GetLastError() == ERROR_FILE_NOT_FOUND;
        *error = "cannot open shared memory " + name + ": " + LastErrorText();
        return nullptr;
    }
    if (!ThisUsersAlone(mapping, name, CurrentUserSid(), error)) {
        *refused = true;
        ::CloseHandle(mapping);
        return nullptr;
    }
    void* data = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (data == nullptr) {
        *error = "cannot map shared memory " + name + ": " + LastErrorText();
        ::CloseHandle(mapping);
        return nullptr;
    }
    return std::unique_ptr<SharedMemory>(
        new SharedMemory(data, RegionSize(data), reinterpret_cast<std::intptr_t>(mapping), name));
}

bool SharedMemory::RemoveChecked(const std::string& name, bool* existed, std::string* error) {
    // A named mapping has no name to remove: it vanishes with its last handle. One that some
    // process still holds cannot be removed, which is said rather than reported as done.
    HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, MappingName(name).c_str());
    if (mapping == nullptr) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        *existed = true;
        *error = "cannot look at shared memory " + name + ": " + LastErrorText();
        return false;
    }
    ::CloseHandle(mapping);
    *existed = true;
    *error = "shared memory " + name +
             " is held open by another process; on Windows it ends when the last one ends";
    return false;
}

bool SharedMemory::OutlivesItsHolders() {
    return false;
}

// A section backed by the paging file has the size it was created with for as long as it
// exists, and it exists (name included) while any handle or view of it is open: this process's
// own handle keeps it. So the segment can neither shrink nor lose its name under a mapping, and
// nothing here can fault; only its contents can be spoiled, which the caller checks.
bool SharedMemory::Faulted() const {
    return false;
}

SegmentState SharedMemory::Inspect() const {
    SegmentState state;
    state.size = size_;
    return state;
}

SharedMemory::~SharedMemory() {
    ::UnmapViewOfFile(data_);
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace platform
