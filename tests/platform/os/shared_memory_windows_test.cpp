// Windows segments: who may open them. A mapping of the same name made beforehand with an
// access list that lets others in is refused, as Linux refuses an object open to other users.

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>

#include <memory>
#include <string>

#include "platform/os/shared_memory.h"
#include "test_support.h"

namespace {

using platform::SharedMemory;

// Plants a named mapping with a chosen security descriptor, then opens that name through
// SharedMemory and compares the outcome and the exact refusal text. UserSid gives the SID text of
// the account running the test, from which the descriptors are built, and MakeMapping turns one
// into a live kernel object. The planted handle has to stay open across both opens, because a
// named mapping vanishes with its last reference. A second test lets SharedMemory create the
// segment itself and follows it until its handles are gone.
std::wstring UserSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char buffer[256] = {};
    DWORD size = 0;
    // The TOKEN_USER written here points at a SID further on in the same buffer, so the buffer
    // must outlive the conversion below. A SID takes at most 68 bytes, so 256 are enough for both.
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    ::CloseHandle(token);
    LPWSTR text = nullptr;
    EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

// Makes "Local\NAME" as another program might, with the security descriptor `sddl`, or owned
// by `user` without any access list (every user may open it) when `sddl` is empty.
HANDLE MakeMapping(const std::string& name, const std::wstring& sddl, const std::wstring& user) {
    SECURITY_DESCRIPTOR open{};
    PSID owner = nullptr;
    // Stays on the stack descriptor when `sddl` is empty; otherwise the conversion points it at a
    // block from LocalAlloc. The comparison with &open after the mapping is made picks the one
    // pointer that has to be freed. The owner SID is freed that late because the stack descriptor
    // merely refers to it.
    PSECURITY_DESCRIPTOR descriptor = &open;
    if (sddl.empty()) {
        EXPECT_TRUE(::ConvertStringSidToSidW(user.c_str(), &owner));
        ::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION);
        ::SetSecurityDescriptorOwner(&open, owner, FALSE);
        ::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE);
    } else {
        EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            << ::GetLastError();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // Widening char by char is right for ASCII names only.
    const std::wstring wide = L"Local\\" + std::wstring(name.begin(), name.end());
    HANDLE mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                          65536, wide.c_str());
    ::LocalFree(descriptor == &open ? owner : descriptor);
    EXPECT_NE(mapping, nullptr) << ::GetLastError();
    return mapping;
}

TEST(SharedMemoryOnWindows, AMappingOthersMayOpenIsRefusedAndOneOfThisUserAloneIsTaken) {
    const std::wstring user = UserSid();
    // In these strings O: is the owner and D:P a protected access list; GA grants everything, GR
    // reading, WD means everyone (S-1-1-0) and BA the Administrators (S-1-5-32-544). The
    // Administrators case has the same list as the accepted one, so the owner alone decides it.
    const struct {
        const char* what;
        std::wstring sddl;
        const char* refusal;  // nullptr: taken
    } cases[] = {
        {"no access list", L"", "is accessible to every user (no access list)"},
        {"everyone too", L"O:" + user + L"D:P(A;;GA;;;" + user + L")(A;;GR;;;WD)",
         "is accessible to other users (S-1-1-0)"},
        {"owned by the Administrators group", L"O:BAD:P(A;;GA;;;" + user + L")",
         "belongs to another user (S-1-5-32-544)"},
        {"this user alone", L"O:" + user + L"D:P(A;;GA;;;" + user + L")", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vokrin_test::ScopedBus scoped;
        HANDLE mapping = MakeMapping(scoped.name(), c.sddl, user);
        ASSERT_NE(mapping, nullptr);

        // Starts as true, so the check for false shows that the call wrote it.
        bool created = true;
        bool refused = false;
        std::string error;
        const auto opened =
            SharedMemory::CreateOrOpen(scoped.name(), 65536, &created, &error, &refused);
        EXPECT_FALSE(created);
        bool missing = false;
        bool refusedExisting = false;
        std::string errorExisting;
        const auto existing =
            SharedMemory::OpenExisting(scoped.name(), &missing, &errorExisting, &refusedExisting);
        // A refused mapping does exist, so it must not be reported as missing.
        EXPECT_FALSE(missing);
        if (c.refusal == nullptr) {
            EXPECT_NE(opened, nullptr) << error;
            EXPECT_NE(existing, nullptr) << errorExisting;
        } else {
            const std::string expected =
                "shared memory " + scoped.name() + " " + c.refusal + "; refused";
            EXPECT_EQ(opened, nullptr);
            EXPECT_TRUE(refused);
            EXPECT_EQ(error, expected);
            EXPECT_EQ(existing, nullptr);
            EXPECT_TRUE(refusedExisting);
            EXPECT_EQ(errorExisting, expected);
        }
        ::CloseHandle(mapping);
    }
}

TEST(SharedMemoryOnWindows, ASegmentIsCreatedForThisUserAloneAndEndsWithItsLastHandle) {
    vokrin_test::ScopedBus scoped;
    bool created = false;
    std::string error;
    auto first = SharedMemory::CreateOrOpen(scoped.name(), 4096, &created, &error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_TRUE(created);
    static_cast<char*>(first->data())[0] = 'x';
    // A second open of this user's finds it, with what was written.
    auto second = SharedMemory::CreateOrOpen(scoped.name(), 4096, &created, &error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_FALSE(created);
    EXPECT_EQ(static_cast<const char*>(second->data())[0], 'x');
    bool existed = false;
    // A mapping still held cannot be taken away by name: Remove fails but reports that it existed.
    // With no handle left it succeeds and reports that nothing was there.
    EXPECT_FALSE(SharedMemory::Remove(scoped.name(), &existed, &error));
    EXPECT_TRUE(existed);
    first.reset();
    second.reset();
    // The last handle is gone, and the segment with it.
    EXPECT_TRUE(SharedMemory::Remove(scoped.name(), &existed, &error)) << error;
    EXPECT_FALSE(existed);
    bool missing = false;
    EXPECT_EQ(SharedMemory::OpenExisting(scoped.name(), &missing, &error), nullptr);
    EXPECT_TRUE(missing);
}

}  // namespace
