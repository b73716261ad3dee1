// Windows segments of the plant bus: who may open one is said by its security descriptor, and a
// segment lasts only while some process holds it.

#include "platform/plant/plant_bus.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// aclapi.h needs windows.h first.
#include <aclapi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace vokrin_test {
namespace {

using platform::BusStatus;
using platform::PlantBus;

// The SID of the account this process runs as; empty when it cannot be read.
std::vector<unsigned char> ThisUsersSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    // The first call has no buffer and is expected to fail; it is made for the size it reports. If
    // it reports none, size stays 0 and the function returns an empty vector.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool read = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    if (!read) {
        return {};
    }
    // The Sid pointer leads into the user buffer, which is freed on return, so the bytes of the
    // SID are copied out.
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* first = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(first, first + ::GetLengthSid(sid));
}

TEST(PlantBusSegment, IsCreatedForThisUserAlone) {
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    // The descriptor is set when a segment is created, so one that was already there would prove
    // nothing about Attach.
    ASSERT_TRUE(bus->Created());

    // Widening character by character works as long as the name is plain ASCII. The Local prefix
    // selects the namespace of the current session.
    const std::wstring mapping =
        L"Local\\" + std::wstring(scoped.name().begin(), scoped.name().end());
    HANDLE handle = ::OpenFileMappingW(READ_CONTROL, FALSE, mapping.c_str());
    ASSERT_NE(handle, nullptr) << "error " << ::GetLastError();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result = ::GetSecurityInfo(handle, SE_KERNEL_OBJECT,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &dacl, nullptr, &descriptor);
    ::CloseHandle(handle);
    ASSERT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
    // owner and dacl point into this descriptor, so it has to live until the end of the test. The
    // guard frees it there, and also when a later ASSERT returns early.
    const std::unique_ptr<void, HLOCAL (*)(HLOCAL)> freeDescriptor(descriptor, ::LocalFree);

    std::vector<unsigned char> user = ThisUsersSid();
    ASSERT_FALSE(user.empty());
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(::EqualSid(owner, user.data())) << "owned by another account";

    // Protected: nothing is inherited from the namespace's own access list.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0);
    ASSERT_NE(dacl, nullptr) << "a null access list lets everyone in";
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    // The type decides the layout of the entry, so it is checked before the cast. SidStart is the
    // first part of the SID stored within the entry, and its address therefore serves as the SID
    // for EqualSid.
    ASSERT_EQ(static_cast<const ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_TRUE(::EqualSid(&allowed->SidStart, user.data())) << "access granted to another SID";
}

TEST(PlantBusLifetime, ABusLastsOnlyWhileSomethingHoldsIt) {
    EXPECT_FALSE(PlantBus::OutlivesItsHolders());
    const struct {
        const char* what;
        bool held;  // a BusHolder keeps the bus from before the first attach to the end
    } cases[] = {
        {"attached and released", false},
        {"kept by a holder meanwhile", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        std::unique_ptr<BusHolder> holder;
        // The holder comes first, so the attach below finds a segment and Created is false.
        // Without it, the attach creates the segment, and the bus is gone once the inner block
        // ends.
        if (c.held) {
            holder = std::make_unique<BusHolder>(scoped.name());
        }
        std::int32_t ident = 0;
        {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            EXPECT_EQ(bus->Created(), !c.held);
            ident = bus->FindOrCreate("AI_Kept");
            ASSERT_EQ(bus->Write(ident, -12), BusStatus::Ok);
            bus->SetKey('K', true);
        }
        EXPECT_EQ(SegmentExists(scoped.name()), c.held);

        auto next = AttachBus(scoped.name());
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->Created(), !c.held);
        EXPECT_EQ(next->Find("AI_Kept"), c.held ? ident : 0);
        EXPECT_EQ(next->VariableCount(), c.held ? 1 : 0);
        std::int32_t value = 0;
        // The identifier from the first bus, 1, is tried on the next. A fresh bus has not handed
        // it out, so Read refuses it and value keeps its 0.
        EXPECT_EQ(next->Read(ident, &value), c.held ? BusStatus::Ok : BusStatus::UnknownIdentifier);
        EXPECT_EQ(value, c.held ? -12 : 0);
        EXPECT_EQ(next->KeyHeld('K'), c.held);
        // The single write used number 1, so a kept bus goes on with 2 and a fresh one starts at 1
        // again.
        EXPECT_EQ(next->NextSequence(), c.held ? 2u : 1u);
    }
}

TEST(PlantBusLifetime, RemoveSucceedsOnlyWhenNoOneHoldsTheBus) {
    const struct {
        const char* what;
        bool attached;  // the bus was attached, written and released before Remove
        bool held;      // a BusHolder keeps it across Remove
    } cases[] = {
        {"never attached", false, false},
        {"attached and released", true, false},
        {"held by another holder", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedBus scoped;
        std::unique_ptr<BusHolder> holder;
        if (c.held) {
            holder = std::make_unique<BusHolder>(scoped.name());
        }
        if (c.attached) {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            ASSERT_EQ(bus->Write(bus->FindOrCreate("M_Bin"), 6), BusStatus::Ok);
        }

        // existed starts as true in the cases without a holder, so the false expected there must
        // come from Remove: a released bus has vanished before Remove looks for it.
        bool existed = !c.held;
        std::string error;
        const bool removed = PlantBus::Remove(scoped.name(), &existed, &error);
        if (!c.held) {
            EXPECT_TRUE(removed) << error;
            EXPECT_FALSE(existed);
            EXPECT_FALSE(SegmentExists(scoped.name()));
            continue;
        }
        // The mapping lives on while the holder has it, so Remove has to report failure, with a
        // one-line message that names the bus, instead of claiming success.
        EXPECT_FALSE(removed);
        EXPECT_NE(error.find(scoped.name()), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // The holder's bus is untouched, and the next attach shares it.
        auto next = AttachBus(scoped.name());
        ASSERT_NE(next, nullptr);
        EXPECT_FALSE(next->Created());
        std::int32_t value = 0;
        EXPECT_EQ(next->Read(next->Find("M_Bin"), &value), BusStatus::Ok);
        EXPECT_EQ(value, 6);
    }
}

}  // namespace
}  // namespace vokrin_test
