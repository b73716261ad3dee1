// The vokrin-plant tool, run as the real program against a bus of each test's own
// (VOKRIN_PLANT_BUS, set by ScopedBus and inherited by the children).

#include <gtest/gtest.h>
#include <signal.h>
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// These need windows.h first.
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/os/shared_memory.h"
#include "platform/plant/plant_bus.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using platform::BusStatus;
using platform::BusWrite;
using platform::PlantBus;
using platform::RingRead;
using vokrin_test::ChildProcess;
using vokrin_test::PokeSegment;
using vokrin_test::ProcessResult;
using vokrin_test::ScopedBus;
using vokrin_test::SegmentBytes;
#ifndef _WIN32
using vokrin_test::SegmentPath;
#endif

using vokrin_test::PlantTool;
using vokrin_test::ToolArgv;

std::string Shown(const std::vector<std::string>& args) {
    std::string text = "vokrin-plant";
    for (const auto& a : args) {
        text += " '" + a + "'";
    }
    return text;
}

std::unique_ptr<PlantBus> AttachBus(const std::string& name) {
    std::string error;
    auto bus = PlantBus::Attach(name, &error);
    EXPECT_NE(bus, nullptr) << error;
    return bus;
}

// An error is exactly one line on standard error, and nothing on standard output.
void ExpectOneErrorLine(const ProcessResult& result) {
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(!result.err.empty() && result.err.back() == '\n') << result.err;
    EXPECT_EQ(result.err.rfind("vokrin-plant: ", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
}

#ifndef _WIN32
// Whether `pid` is a watcher past its start: it has the bus mapped and its main thread sleeps
// between polls. It takes its starting sequence number before its first sleep, so every write
// made from then on is one it must report.
bool IsWatching(pid_t pid, const std::string& segment) {
    const std::string proc = "/proc/" + std::to_string(pid);
    if (vokrin_test::ReadFile(proc + "/maps").find(SegmentPath(segment)) == std::string::npos) {
        return false;
    }
    std::istringstream syscall(vokrin_test::ReadFile(proc + "/syscall"));
    long number = -1;
    syscall >> number;
    return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

// The scheduler state letter of `pid` ('S' sleeping, 'T' stopped, ...).
char ProcessState(pid_t pid) {
    const std::string stat = vokrin_test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}
#endif

// One line of `watch` output: a write ("SEQ T_US PID NAME VALUE") or a gap ("# missed N writes").
struct WatchLine {
    std::uint64_t missed = 0;  // non-zero for a gap line
    std::uint64_t sequence = 0;
    std::int64_t timeUs = 0;
    std::int32_t processId = 0;
    std::string name;
    std::int32_t value = 0;
};

std::optional<WatchLine> ParseWatchLine(const std::string& text) {
    std::istringstream in(text);
    WatchLine line;
    if (text.rfind("# ", 0) == 0) {
        std::string hash, missed, writes;
        in >> hash >> missed >> line.missed >> writes;
        if (!in || missed != "missed" || writes != "writes" || line.missed == 0) {
            return std::nullopt;
        }
    } else {
        in >> line.sequence >> line.timeUs >> line.processId >> line.name >> line.value;
        if (!in) {
            return std::nullopt;
        }
    }
    in >> std::ws;
    if (!in.eof()) {
        return std::nullopt;
    }
    return line;
}

// The variable the test writes to see that a watcher runs (WaitUntilStarted, Windows).
constexpr const char* kMarker = "M_Marker";

// Waits until `tool`, a `watch` or `simulate` the test started on `bus`, is past its start: a
// watcher has taken its starting sequence number, so every write made from then on is one it
// must report; a model has made its first check of the bus. Returns what a watcher printed
// meanwhile (on Windows the test's own marker writes, on Linux nothing), or nothing when the
// tool never got there.
std::optional<std::string> WaitUntilStarted(const ChildProcess& tool,
                                            [[maybe_unused]] const std::string& command,
                                            PlantBus& bus) {
#ifdef _WIN32
    // No /proc to look into. A model's first step follows its first check of the bus and puts
    // the plant into manual operation.
    if (command == "simulate") {
        const bool stepped = vokrin_test::WaitUntil(
            [&] {
                std::int32_t operation = 0;
                return bus.Read(bus.Find("G_Operation"), &operation) == BusStatus::Ok &&
                       operation == 2;
            },
            60s);
        return stepped ? std::optional<std::string>("") : std::nullopt;
    }
    // A watcher shows that it runs by printing a write of the test's own. One made before its
    // start is never printed, so another follows on every poll until one is; then the wait goes
    // on until it has printed the last, so that no write of the test's is left pending.
    const std::int32_t marker = bus.FindOrCreate(kMarker);
    std::uint64_t last = 0;
    std::string printed;
    const bool started = vokrin_test::WaitUntil(
        [&] {
            const std::string out = tool.OutputSoFar();
            printed = out.substr(0, out.rfind('\n') + 1);  // whole lines only
            const auto lines = vokrin_test::SplitLines(printed);
            if (lines.empty()) {
                EXPECT_EQ(bus.Write(marker, 1), BusStatus::Ok);
                last = bus.NextSequence() - 1;
                return false;
            }
            const auto line = ParseWatchLine(lines.back());
            return line.has_value() && line->sequence == last;
        },
        60s);
    if (!started) {
        return std::nullopt;
    }
    for (const auto& text : vokrin_test::SplitLines(printed)) {
        const auto line = ParseWatchLine(text);
        EXPECT_TRUE(line.has_value() && line->name == kMarker) << text;
    }
    return printed;
#else
    if (!vokrin_test::WaitUntil([&] { return IsWatching(tool.pid(), bus.name()); }, 60s)) {
        return std::nullopt;
    }
    return "";
#endif
}

// The lines of `out`, a watcher's output, after `started`, what it had printed when
// WaitUntilStarted returned.
std::vector<std::string> LinesAfter(const std::string& out, const std::string& started) {
    EXPECT_EQ(out.compare(0, started.size(), started), 0) << out.substr(0, 2000);
    return vokrin_test::SplitLines(out.substr(std::min(started.size(), out.size())));
}

#ifdef _WIN32
// Calls `action` on every thread of process `pid`, opened to be suspended, resumed and looked
// at; false when there was none or an action failed.
template <typename Action>
bool ForEachThread(pid_t pid, Action action) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool all = true;
    int count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != static_cast<DWORD>(pid)) {
            continue;
        }
        ++count;
        HANDLE thread =
            ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID);
        all = thread != nullptr && action(thread) && all;
        if (thread != nullptr) {
            ::CloseHandle(thread);
        }
    }
    ::CloseHandle(snapshot);
    return all && count > 0;
}
#endif

// Holds process `pid` where it is until Resume(pid), and returns once it has stopped.
void Suspend(pid_t pid) {
#ifdef _WIN32
    // Every thread suspended. Suspending only asks; a thread's context can be read once it has
    // stopped.
    const auto suspend = [](HANDLE thread) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        return ::SuspendThread(thread) != static_cast<DWORD>(-1) &&
               ::GetThreadContext(thread, &context) != FALSE;
    };
    ASSERT_TRUE(ForEachThread(pid, suspend)) << "error " << ::GetLastError();
#else
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(vokrin_test::WaitUntil([&] { return ProcessState(pid) == 'T'; }, 60s));
#endif
}

void Resume(pid_t pid) {
#ifdef _WIN32
    ASSERT_TRUE(ForEachThread(
        pid, [](HANDLE thread) { return ::ResumeThread(thread) != static_cast<DWORD>(-1); }))
        << "error " << ::GetLastError();
#else
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
#endif
}

#ifdef _WIN32
// Lets every user read segment `name` (`open`), as chmod 0644 does on Linux, or gives it back to
// this user alone, through its access list.
void LetOthersRead(const std::string& name, bool open) {
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    unsigned char buffer[256] = {};
    DWORD size = 0;
    const BOOL got = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    ASSERT_TRUE(got) << ::GetLastError();
    LPWSTR user = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user));
    const std::wstring sddl =
        L"D:P(A;;GA;;;" + std::wstring(user) + L")" + (open ? L"(A;;GR;;;WD)" : L"");
    ::LocalFree(user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << ::GetLastError();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    EXPECT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    const std::wstring mappingName = L"Local\\" + std::wstring(name.begin(), name.end());
    HANDLE mapping = ::OpenFileMappingW(WRITE_DAC, FALSE, mappingName.c_str());
    EXPECT_NE(mapping, nullptr) << ::GetLastError();
    if (mapping != nullptr) {
        EXPECT_EQ(::SetSecurityInfo(mapping, SE_KERNEL_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ::CloseHandle(mapping);
    }
    ::LocalFree(descriptor);
}
#endif

// ---------------------------------------------------------------------------------------------

TEST(PlantTool, SetIsSeenThroughTheBus) {
    const struct {
        const char* name;
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"M_Component", "2", 2},
        {"M_Bin", "255", 255},
        {"M_Bin", "0", 0},
        {"M_Valve", "+7", 7},
        {"AI_Scale1", "-1234", -1234},
        {"AI_Scale1", "32767", 32767},
        {"AI_Scale2", "-32768", -32768},
    };
    ScopedBus scoped;
    vokrin_test::BusHolder holder(scoped.name());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        ChildProcess tool(ToolArgv({"set", c.name, c.text}));
        const ProcessResult result = tool.Wait(60s);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");

        auto bus = AttachBus(scoped.name());
        ASSERT_NE(bus, nullptr);
        const std::int32_t ident = bus->Find(c.name);
        ASSERT_NE(ident, 0);
        std::int32_t value = 0;
        ASSERT_EQ(bus->Read(ident, &value), BusStatus::Ok);
        EXPECT_EQ(value, c.value);
        // The write is the newest in the ring, made by the tool.
        BusWrite last;
        ASSERT_EQ(bus->ReadWrite(bus->NextSequence() - 1, &last), RingRead::Ok);
        EXPECT_EQ(last.identifier, ident);
        EXPECT_EQ(last.value, c.value);
        EXPECT_EQ(last.processId, static_cast<std::int32_t>(tool.pid()));
    }
}

TEST(PlantTool, GetPrintsWhatTheBusHolds) {
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    const struct {
        const char* name;
        std::optional<std::int32_t> value;  // none: created, never written
        const char* printed;
    } cases[] = {
        {"M_Component", 3, "3\n"},
        {"M_Bin", 255, "255\n"},
        {"M_Untouched", std::nullopt, "0\n"},
        {"AI_Scale1", -32768, "-32768\n"},
        {"AI_Scale2", 32767, "32767\n"},
    };
    for (const auto& c : cases) {
        const std::int32_t ident = bus->FindOrCreate(c.name);
        ASSERT_NE(ident, 0);
        if (c.value) {
            ASSERT_EQ(bus->Write(ident, *c.value), BusStatus::Ok);
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = PlantTool({"get", c.name});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.printed);
        EXPECT_EQ(result.err, "");
    }
}

TEST(PlantTool, ShowListsEveryVariableInIdentifierOrder) {
    ScopedBus scoped;
    {
        const ProcessResult result = PlantTool({"show"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    ASSERT_EQ(bus->Write(bus->FindOrCreate("M_A"), 3), BusStatus::Ok);
    ASSERT_EQ(bus->Write(bus->FindOrCreate("AI_B"), -5), BusStatus::Ok);
    ASSERT_NE(bus->FindOrCreate("M_C"), 0);
    ASSERT_EQ(bus->Write(bus->Find("M_A"), 255), BusStatus::Ok);

    const ProcessResult result = PlantTool({"show"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "1 M_A 255\n2 AI_B -5\n3 M_C 0\n");
    EXPECT_EQ(result.err, "");
}

TEST(PlantTool, KeyHoldsAndReleasesKeysOfTheSimulatedKeyboard) {
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    const auto held = [&bus] {
        std::vector<int> codes;
        for (int code = 0; code < PlantBus::kKeyCount; ++code) {
            if (bus->KeyHeld(code)) {
                codes.push_back(code);
            }
        }
        return codes;
    };

    ProcessResult result = PlantTool({"key", "down", "17", "162", "0", "255"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(held(), (std::vector<int>{0, 17, 162, 255}));
    result = PlantTool({"key", "up", "17", "0"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(held(), (std::vector<int>{162, 255}));
    result = PlantTool({"key", "up", "17"});  // releasing a released key is no error
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(held(), (std::vector<int>{162, 255}));
    EXPECT_EQ(result.out + result.err, "");
}

TEST(PlantTool, ResetRemovesTheSegmentEvenAForeignOne) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows bus has no name to remove: it ends with its last holder, and "
                    "'reset' fails while one holds it (BusLifetime checks that)";
#else
    ScopedBus scoped;
    const std::string path = SegmentPath(scoped.name());
    ASSERT_EQ(PlantTool({"set", "M_Bin", "4"}).exitCode, 0);
    ASSERT_TRUE(vokrin_test::Exists(path));

    ProcessResult result = PlantTool({"reset"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_FALSE(vokrin_test::Exists(path));
    result = PlantTool({"reset"});  // nothing left to remove
    EXPECT_EQ(result.exitCode, 0) << result.err;

    // A refused segment is what `reset` is there for: afterwards the bus works again.
    {
        bool created = false;
        std::string error;
        auto foreign = platform::SharedMemory::CreateOrOpen(scoped.name(), 4096, &created, &error);
        ASSERT_NE(foreign, nullptr) << error;
        std::memset(foreign->data(), 0x5a, foreign->size());
    }
    ASSERT_EQ(PlantTool({"set", "M_Bin", "4"}).exitCode, 1);
    result = PlantTool({"reset"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(vokrin_test::Exists(path));
    result = PlantTool({"set", "M_Bin", "4"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    result = PlantTool({"get", "M_Bin"});
    EXPECT_EQ(result.out, "4\n");
#endif
}

TEST(PlantTool, UsageErrorsExitTwoWithOneLineAndTouchNothing) {
    const std::string name48(48, 'N');
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"SET", "M_Bin", "1"},
        {"set"},
        {"set", "M_Bin"},
        {"set", "M_Bin", "1", "2"},
        {"set", "M_Bin", "x"},
        {"set", "M_Bin", ""},
        {"set", "M_Bin", "1.5"},
        {"set", "M_Bin", "0x10"},
        {"set", "M_Bin", " 1"},
        {"set", "M_Bin", "1 "},
        {"set", "M_Bin", "--1"},
        {"set", "M_Bin", "99999999999999999999"},
        {"set", "M_Bin", "256"},
        {"set", "M_Bin", "-1"},
        {"set", "AI_01", "40000"},
        {"set", "AI_01", "-32769"},
        {"set", name48, "1"},
        {"set", "", "1"},
        {"set", "M Bin", "1"},
        {"get"},
        {"get", name48},
        {"get", "M_Bin", "AI_01"},
        {"show", "all"},
        {"key"},
        {"key", "down"},
        {"key", "press", "17"},
        {"key", "down", "256"},
        {"key", "down", "-1"},
        {"key", "down", "17", "x"},
        {"key", "up", "17", "256"},
        {"watch", "--count"},
        {"watch", "--count", "0"},
        {"watch", "--count", "-3"},
        {"watch", "--count", "x"},
        {"watch", "--timeout", "-1"},
        {"watch", "--timeout", "1e3"},
        {"watch", "--timeout", "."},
        {"watch", "--timeout", ""},
        {"watch", "--count", "1", "--follow"},
        {"watch", "5"},
        {"simulate"},
        {"simulate", "--timeout", "5", DEMO_PLANT},
        {"simulate", DEMO_PLANT, "--timeout"},
        {"simulate", DEMO_PLANT, "--timeout", "x"},
        {"simulate", DEMO_PLANT, "--cycle", "5"},
        {"simulate", DEMO_PLANT, "--manual", "5"},
        {"simulate", DEMO_PLANT, "--timeout", "9", "--automatic", "5"},
        {"simulate", DEMO_PLANT, "--manual", "5", "--automatic"},
        {"simulate", DEMO_PLANT, "--manual", "0", "--automatic", "5"},
        {"simulate", DEMO_PLANT, "--manual", "5", "--automatic", "0.0"},
        {"simulate", DEMO_PLANT, "--manual", "5", "--automatic", "-1"},
        {"simulate", DEMO_PLANT, "--manual", "1e2", "--automatic", "5"},
        {"reset", "now"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(Shown(args));
        ScopedBus scoped;
        // Without a bus: none is created (on Windows one would be gone with the tool anyway).
        ProcessResult result = PlantTool(args);
        EXPECT_EQ(result.exitCode, 2);
        ExpectOneErrorLine(result);
        EXPECT_FALSE(vokrin_test::SegmentExists(scoped.name()));

        // With a bus: not a byte of it changes.
        vokrin_test::BusHolder holder(scoped.name());
        {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            ASSERT_EQ(bus->Write(bus->FindOrCreate("M_Bin"), 5), BusStatus::Ok);
            ASSERT_EQ(bus->Write(bus->FindOrCreate("AI_01"), -7), BusStatus::Ok);
            bus->SetKey(17, true);
        }
        const std::string before = SegmentBytes(scoped.name());
        result = PlantTool(args);
        EXPECT_EQ(result.exitCode, 2);
        ExpectOneErrorLine(result);
        EXPECT_TRUE(SegmentBytes(scoped.name()) == before) << "the bus was modified";
    }
}

TEST(PlantTool, FailuresExitOneWithOneLineAndLeaveTheSegmentAlone) {
    enum class Setup { Bus, FullTable, Foreign, OpenToOthers };
    const struct {
        Setup setup;
        std::vector<std::string> args;
        const char* reason;  // part of the error line
    } cases[] = {
        {Setup::Bus, {"get", "M_Unknown"}, "M_Unknown"},
        {Setup::FullTable, {"set", "M_New", "1"}, "full"},
        {Setup::FullTable, {"get", "M_New"}, "M_New"},
        {Setup::Foreign, {"set", "M_Bin", "1"}, "refused"},
        {Setup::Foreign, {"get", "M_Bin"}, "refused"},
        {Setup::Foreign, {"show"}, "refused"},
        {Setup::Foreign, {"key", "down", "17"}, "refused"},
        {Setup::Foreign, {"watch", "--count", "1"}, "refused"},
        {Setup::OpenToOthers, {"set", "M_Bin", "1"}, "refused"},
        {Setup::OpenToOthers, {"get", "M_Bin"}, "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Shown(c.args));
        ScopedBus scoped;
        // Held while the tool runs: on Windows a segment ends with its last holder.
        std::unique_ptr<platform::SharedMemory> foreign;
        std::unique_ptr<PlantBus> bus;
        if (c.setup == Setup::Foreign) {
            bool created = false;
            std::string error;
            foreign = platform::SharedMemory::CreateOrOpen(scoped.name(), 65536, &created, &error);
            ASSERT_NE(foreign, nullptr) << error;
            std::memset(foreign->data(), 0x5a, foreign->size());
        } else {
            bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            ASSERT_EQ(bus->Write(bus->FindOrCreate("M_Bin"), 5), BusStatus::Ok);
            if (c.setup == Setup::FullTable) {
                while (bus->VariableCount() < static_cast<std::int32_t>(PlantBus::kCapacity)) {
                    ASSERT_NE(bus->FindOrCreate("V" + std::to_string(bus->VariableCount())), 0);
                }
            }
        }
        const std::string before = SegmentBytes(scoped.name());
        if (c.setup == Setup::OpenToOthers) {
#ifdef _WIN32
            ASSERT_NO_FATAL_FAILURE(LetOthersRead(scoped.name(), true));
#else
            ASSERT_EQ(::chmod(SegmentPath(scoped.name()).c_str(), 0644), 0);
#endif
        }

        const ProcessResult result = PlantTool(c.args);
        EXPECT_EQ(result.exitCode, 1);
        ExpectOneErrorLine(result);
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        if (c.setup == Setup::Foreign || c.setup == Setup::OpenToOthers) {
            EXPECT_NE(result.err.find(scoped.name()), std::string::npos) << result.err;
        }
        if (c.setup == Setup::Foreign) {
            // What helps: where the bus ends with its holders there is nothing to reset.
            const std::string advice = PlantBus::OutlivesItsHolders()
                                           ? "(remove it with 'vokrin-plant reset')\n"
                                           : "(end the programs that hold it open)\n";
            EXPECT_TRUE(result.err.ends_with(advice)) << result.err;
        }
#ifdef _WIN32
        // This user's own programs, SegmentBytes among them, refuse a segment open to others.
        if (c.setup == Setup::OpenToOthers) {
            ASSERT_NO_FATAL_FAILURE(LetOthersRead(scoped.name(), false));
        }
#endif
        EXPECT_TRUE(SegmentBytes(scoped.name()) == before) << "the segment was modified";
    }
}

TEST(PlantTool, FullTableStillTakesWritesToExistingVariables) {
    ScopedBus scoped;
    vokrin_test::BusHolder holder(scoped.name());
    {
        auto bus = AttachBus(scoped.name());
        ASSERT_NE(bus, nullptr);
        for (std::uint32_t i = 0; i < PlantBus::kCapacity; ++i) {
            ASSERT_NE(bus->FindOrCreate("V" + std::to_string(i)), 0);
        }
    }
    ProcessResult result = PlantTool({"set", "V8191", "77"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    result = PlantTool({"get", "V8191"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "77\n");
}

TEST(PlantTool, WatchEndsAtItsTimeoutWhenNothingIsWritten) {
    ScopedBus scoped;
    const ProcessResult result = PlantTool({"watch", "--count", "5", "--timeout", "0.3"});
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
}

// ---------------------------------------------------------------------------------------------
// The watcher running while the test process writes.

TEST(PlantToolConcurrency, WatchSeesEveryWriteOfConcurrentWriters) {
    constexpr int kWriters = 4;
    constexpr int kWritesEach = 250;  // values 1..250 fit a one-byte variable
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    std::vector<std::int32_t> idents;
    for (int w = 0; w < kWriters; ++w) {
        idents.push_back(bus->FindOrCreate("M_Writer" + std::to_string(w)));
        ASSERT_NE(idents.back(), 0);
    }

    constexpr std::size_t kWrites = kWriters * kWritesEach;
#ifdef _WIN32
    // Its count would have to take in the writes that show it runs, known only then: this
    // watcher runs without one and is ended once it has printed every write.
    ChildProcess watcher(ToolArgv({"watch"}));
#else
    ChildProcess watcher(ToolArgv({"watch", "--count", std::to_string(kWriters * kWritesEach)}));
#endif
    const auto started = WaitUntilStarted(watcher, "watch", *bus);
    ASSERT_TRUE(started.has_value()) << "the watcher never started";
    const std::uint64_t first = bus->NextSequence();

    vokrin_test::StartingGate start(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            start.ArriveAndWait();
            for (int v = 1; v <= kWritesEach; ++v) {
                EXPECT_EQ(bus->Write(idents[static_cast<std::size_t>(w)], v), BusStatus::Ok);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }

#ifdef _WIN32
    const bool printedAll = vokrin_test::WaitUntil(
        [&] {
            const std::string out = watcher.OutputSoFar().substr(started->size());
            return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >= kWrites;
        },
        60s);
    const ProcessResult result = watcher.Wait(0ms);  // ended as a crash would end it
    ASSERT_TRUE(printedAll) << "the watcher missed writes; it printed:\n"
                            << result.out.substr(0, 2000);
#else
    const ProcessResult result = watcher.Wait(60s);
    ASSERT_FALSE(result.timedOut) << "the watcher missed writes; it printed:\n"
                                  << result.out.substr(0, 2000);
    EXPECT_EQ(result.exitCode, 0);
#endif
    EXPECT_EQ(result.err, "");
    const auto lines = LinesAfter(result.out, *started);
    ASSERT_EQ(lines.size(), kWrites);

    std::map<std::string, std::int32_t> lastValue;
    std::map<std::string, std::int64_t> lastTime;
    for (int w = 0; w < kWriters; ++w) {
        lastValue["M_Writer" + std::to_string(w)] = 0;
        lastTime["M_Writer" + std::to_string(w)] = 0;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const auto line = ParseWatchLine(lines[i]);
        ASSERT_TRUE(line.has_value());
        ASSERT_EQ(line->missed, 0u);
        EXPECT_EQ(line->sequence, first + i);
        EXPECT_EQ(line->processId, platform::CurrentProcessId());
        ASSERT_EQ(lastValue.count(line->name), 1u);
        EXPECT_EQ(line->value, lastValue[line->name] + 1) << "out of order for " << line->name;
        EXPECT_GE(line->timeUs, lastTime[line->name]);
        lastValue[line->name] = line->value;
        lastTime[line->name] = line->timeUs;
    }
    for (const auto& [name, value] : lastValue) {
        EXPECT_EQ(value, kWritesEach) << name;
    }
}

TEST(PlantToolConcurrency, LaggingWatcherAccountsForEveryWriteItMissed) {
    constexpr std::uint64_t kWrites = 2 * PlantBus::kRingSize + 123;  // the last one is M_Done
    ScopedBus scoped;
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    const std::int32_t load = bus->FindOrCreate("M_Load");
    const std::int32_t done = bus->FindOrCreate("M_Done");

    ChildProcess watcher(ToolArgv({"watch"}));
    const auto started = WaitUntilStarted(watcher, "watch", *bus);
    ASSERT_TRUE(started.has_value()) << "the watcher never started";
    ASSERT_NO_FATAL_FAILURE(Suspend(watcher.pid()));

    const std::uint64_t first = bus->NextSequence();
    for (std::uint64_t i = 0; i + 1 < kWrites; ++i) {
        ASSERT_EQ(bus->Write(load, static_cast<std::int32_t>(i % 256)), BusStatus::Ok);
    }
    ASSERT_EQ(bus->Write(done, 1), BusStatus::Ok);
    ASSERT_NO_FATAL_FAILURE(Resume(watcher.pid()));

    const bool sawDone = vokrin_test::WaitUntil(
        [&] { return watcher.OutputSoFar().find(" M_Done 1\n") != std::string::npos; }, 60s);
#ifdef _WIN32
    const ProcessResult result = watcher.Wait(0ms);  // ended as a crash would end it
#else
    ::kill(watcher.pid(), SIGTERM);
    const ProcessResult result = watcher.Wait(60s);
#endif
    ASSERT_TRUE(sawDone) << "the watcher never reached the last write; it printed:\n"
                         << result.out.substr(0, 2000);
    EXPECT_EQ(result.err, "");

    // Every write is either printed or inside a gap, in sequence order, with nothing twice.
    std::uint64_t expected = first;
    std::uint64_t missed = 0;
    std::uint64_t printed = 0;
    for (const auto& text : LinesAfter(result.out, *started)) {
        const auto line = ParseWatchLine(text);
        ASSERT_TRUE(line.has_value()) << text;
        if (line->missed != 0) {
            missed += line->missed;
            expected += line->missed;
            continue;
        }
        ASSERT_EQ(line->sequence, expected) << text;
        const std::uint64_t index = line->sequence - first;
        if (index + 1 < kWrites) {
            EXPECT_EQ(line->name, "M_Load") << text;
            EXPECT_EQ(line->value, static_cast<std::int32_t>(index % 256)) << text;
        } else {
            EXPECT_EQ(line->name, "M_Done") << text;
        }
        ++expected;
        ++printed;
    }
    EXPECT_EQ(expected, first + kWrites);
    EXPECT_EQ(missed + printed, kWrites);
    EXPECT_GT(missed, 0u);
    // A watcher cannot print more than the ring kept for it.
    EXPECT_LE(printed, std::uint64_t{PlantBus::kRingSize});
}

// Two runs of the tool at once, as on a station: what `set` writes while `watch` runs, the
// watcher reports, with the setter's process identifier. A write made before the watcher started
// goes unseen, so `set` runs again, with the next value, until the watcher has reported one and
// ended at its count.
TEST(PlantToolConcurrency, WatchInOneProcessReportsASetInAnother) {
    ScopedBus scoped;
    vokrin_test::BusHolder holder(scoped.name());  // the values outlast their setters (Windows)
    ChildProcess watcher(ToolArgv({"watch", "--count", "1"}));
    std::map<std::int32_t, pid_t> setters;  // value -> the process that wrote it
    std::int32_t value = 0;
    const bool reported = vokrin_test::WaitUntil(
        [&] {
            if (!watcher.Running()) {
                return true;
            }
            ++value;
            ChildProcess setter(ToolArgv({"set", "AI_Probe", std::to_string(value)}));
            const ProcessResult set = setter.Wait(60s);
            EXPECT_EQ(set.exitCode, 0) << set.err;
            setters[value] = setter.pid();
            return false;
        },
        60s);
    const ProcessResult result = watcher.Wait(60s);
    ASSERT_TRUE(reported) << "the watcher reported none of " << value << " writes";
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto lines = vokrin_test::SplitLines(result.out);
    ASSERT_EQ(lines.size(), 1u) << result.out;
    const auto line = ParseWatchLine(lines.front());
    ASSERT_TRUE(line.has_value()) << lines.front();
    EXPECT_EQ(line->name, "AI_Probe");
    ASSERT_EQ(setters.count(line->value), 1u) << lines.front();
    EXPECT_EQ(line->processId, static_cast<std::int32_t>(setters[line->value]));
}

}  // namespace

namespace {

TEST(PlantTool, OutputThatCannotBeWrittenIsAFailure) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no device that refuses every write, as /dev/full does, and "
                    "Wine's cmd ignores a redirection such as 1<NUL";
#else
    ScopedBus bus;
    ASSERT_EQ(PlantTool({"set", "M_Bin", "4"}).exitCode, 0);
    for (const char* command : {"get M_Bin", "show"}) {
        const auto result = vokrin_test::RunProcess(
            {"/bin/sh", "-c", vokrin_test::PlantToolBinary() + " " + command + " >/dev/full"});
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_EQ(result.err, "vokrin-plant: cannot write the output\n") << command;
    }
#endif
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Names and damage.

namespace {

constexpr std::size_t kRingEntrySize = 32;  // stamp, time, process, identifier, value
// Where the segment's header keeps the size of its layout (a 64-bit count). A Windows mapping is
// seen in whole pages, so there the segment's bytes go on past the layout's end.
constexpr std::size_t kLayoutSizeOffset = 24;

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(20240611);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

// The ring is the last part of the segment; entry `sequence` modulo the ring size holds a
// write's sequence lock stamp (2 * sequence + 2 once complete), then its time, process,
// identifier and value.
std::size_t RingEntryOffset(const std::string& name, std::uint64_t sequence) {
    const std::string bytes = SegmentBytes(name);
    std::uint64_t size = 0;
    if (bytes.size() >= kLayoutSizeOffset + sizeof size) {
        std::memcpy(&size, bytes.data() + kLayoutSizeOffset, sizeof size);
    }
    const std::size_t ring = static_cast<std::size_t>(size) - PlantBus::kRingSize * kRingEntrySize;
    return ring + static_cast<std::size_t>(sequence % PlantBus::kRingSize) * kRingEntrySize;
}

// Makes the ring say that write `sequence` wrote `value` to `identifier`, as damage could.
void ForgeWrite(const std::string& name, std::uint64_t sequence, std::int32_t identifier,
                std::int32_t value) {
    const std::size_t entry = RingEntryOffset(name, sequence);
    PokeSegment(name, entry + 20, identifier);
    PokeSegment(name, entry + 24, value);
    PokeSegment(name, entry, 2 * sequence + 2);
    PokeSegment(name, vokrin_test::kBusSequenceOffset, sequence + 1);
}

TEST(PlantTool, NameErrorsSayWhatIsWrongOnOneLine) {
    const std::string rule = "; names are printable ASCII without blanks";
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"", "the variable name is empty"},
        {"M Bin", "variable name 'M Bin' holds a blank" + rule},
        {"M\tBin", "variable name 'M\\x09Bin' holds a control character (\\x09)" + rule},
        {"M_Bin\n", "variable name 'M_Bin\\x0a' holds a control character (\\x0a)" + rule},
        {"M_\x7f", "variable name 'M_\\x7f' holds a control character (\\x7f)" + rule},
        {"M_\xc3\xa9", "variable name 'M_\\xc3\\xa9' holds a byte outside ASCII (\\xc3)" + rule},
        {std::string(48, 'N'),
         "variable name '" + std::string(47, 'N') + "...' is too long: 48 bytes, at most 47"},
        {std::string(46, 'N') + "\n\n" + std::string(300, 'N'),
         "variable name '" + std::string(46, 'N') + "\\x0a...' is too long: 348 bytes, at most 47"},
    };
    ScopedBus scoped;
    for (const auto& c : cases) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"set", c.name, "1"},
                                                     std::vector<std::string>{"get", c.name}}) {
            SCOPED_TRACE(Shown(args));
            const ProcessResult result = PlantTool(args);
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.err, "vokrin-plant: " + c.message + "\n");
            EXPECT_EQ(result.out, "");
        }
    }
}

TEST(PlantTool, ShowListsTheSoundVariablesAndNamesTheDamagedOnes) {
    const struct {
        int variables;
        std::vector<int> damaged;  // identifiers whose names are overwritten
        std::string said;          // after "was damaged: "
    } cases[] = {
        {3, {2}, "identifier 2 holds no valid variable"},
        {11,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},  // as many as are listed: all named, no count
         "identifiers 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 hold no valid variable"},
        {14,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13},
         "identifiers 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, ... (12 in all) hold no valid variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        ScopedBus scoped;
        vokrin_test::BusHolder holder(scoped.name());
        std::string expected;
        {
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            for (int i = 1; i <= c.variables; ++i) {
                const std::string name = "M_Var" + std::to_string(i);
                ASSERT_EQ(bus->Write(bus->FindOrCreate(name), i), BusStatus::Ok);
                if (std::find(c.damaged.begin(), c.damaged.end(), i) == c.damaged.end()) {
                    expected += std::to_string(i) + " " + name + " " + std::to_string(i) + "\n";
                }
            }
        }
        for (const int ident : c.damaged) {
            const std::string name = "M_Var" + std::to_string(ident) + '\0';
            const std::size_t offset = SegmentBytes(scoped.name()).find(name);
            ASSERT_NE(offset, std::string::npos);
            PokeSegment(scoped.name(), offset + 1,
                        '\x1b');  // an escape sequence would reach a terminal
        }

        const ProcessResult result = PlantTool({"show"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err,
                  "vokrin-plant: plant bus " + scoped.name() + " was damaged: " + c.said + "\n");
    }
}

TEST(PlantTool, ABusAtTheEndOfItsSequenceNumbersIsReportedNotWrittenSilently) {
    ScopedBus scoped;
    vokrin_test::BusHolder holder(scoped.name());
    ASSERT_EQ(PlantTool({"set", "M_Bin", "4"}).exitCode, 0);
    // Attached before the header was spoiled, as a long-running process would be.
    auto bus = AttachBus(scoped.name());
    ASSERT_NE(bus, nullptr);
    PokeSegment(scoped.name(), vokrin_test::kBusSequenceOffset, PlantBus::kSequenceLimit);
    ASSERT_EQ(bus->Write(bus->Find("M_Bin"), 5), BusStatus::Damaged);

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "M_Bin", "6"}, std::vector<std::string>{"get", "M_Bin"},
          std::vector<std::string>{"show"}}) {
        SCOPED_TRACE(Shown(args));
        const ProcessResult result = PlantTool(args);
        EXPECT_EQ(result.exitCode, 1);
        ExpectOneErrorLine(result);
        EXPECT_NE(result.err.find("sequence number 281474976710657 is not plausible"),
                  std::string::npos)
            << result.err;
    }
    std::int32_t value = 0;
    ASSERT_EQ(bus->Read(bus->Find("M_Bin"), &value), BusStatus::Ok);
    EXPECT_EQ(value, 4);
}

// `watch` and `simulate` running while another process spoils their bus: each stops on its own
// with status 1 and one line that says what happened, never with a bus error, never printing
// what no sound bus holds. The tool is held stopped while the bus is spoiled, so that it meets
// the finished damage whatever it takes several steps to make. A Windows segment cannot shrink,
// be written as a file or lose its name while it is held: those spoils are Linux only.
TEST(PlantToolConcurrency, WatchAndSimulateStopWhenTheBusIsSpoiledUnderThem) {
    const std::uint64_t kAbsurd = std::uint64_t{1} << 60;
    const struct {
        const char* what;
        bool watchOnly;
        std::function<void(const std::string& name, PlantBus& bus)> spoil;
        std::vector<std::string> said;  // the error line holds one of these
    } cases[] = {
#ifndef _WIN32
        {"truncated to 100 bytes",
         false,
         [](const std::string& name, PlantBus&) {
             ASSERT_EQ(::truncate(SegmentPath(name).c_str(), 100), 0);
         },
         {" was truncated to 100 bytes"}},
        {"emptied",
         false,
         [](const std::string& name, PlantBus&) {
             ASSERT_EQ(::truncate(SegmentPath(name).c_str(), 0), 0);
         },
         {" was truncated to 0 bytes"}},
#endif
        {"overwritten in place with garbage",
         false,
         [](const std::string& name, PlantBus&) {
             const std::string garbage = RandomBytes(SegmentBytes(name).size());
             PokeSegment(name, 0, garbage.data(), garbage.size());
         },
         {" was damaged: magic number overwritten"}},
#ifndef _WIN32
        {"replaced by two megabytes of garbage through a shell redirection",
         false,
         [](const std::string& name, PlantBus&) {
             vokrin_test::WriteFile(SegmentPath(name), RandomBytes(2000000));
         },
         {" was damaged: magic number overwritten"}},
#endif
        {"given an absurd sequence number",
         false,
         [&](const std::string& name, PlantBus&) {
             PokeSegment(name, vokrin_test::kBusSequenceOffset, kAbsurd);
         },
         {" was damaged: sequence number 1152921504606846976 is not plausible"}},
        {"given a sequence number that leaps ahead",
         false,
         [](const std::string& name, PlantBus&) {
             PokeSegment(name, vokrin_test::kBusSequenceOffset, std::uint64_t{1} << 40);
         },
         {" was damaged: sequence number 1099511627776 is not plausible"}},
        {"given a sequence number that goes back",
         false,
         [](const std::string& name, PlantBus&) {
             PokeSegment(name, vokrin_test::kBusSequenceOffset, std::uint64_t{1});
         },
         {" was damaged: sequence number went back from "}},
#ifndef _WIN32
        {"removed by vokrin-plant reset",
         false,
         [](const std::string&, PlantBus&) { ASSERT_EQ(PlantTool({"reset"}).exitCode, 0); },
         {" was removed (vokrin-plant reset?)"}},
        {"removed and created anew",
         false,
         [](const std::string&, PlantBus&) {
             ASSERT_EQ(PlantTool({"reset"}).exitCode, 0);
             ASSERT_EQ(PlantTool({"set", "M_New", "1"}).exitCode, 0);
         },
         {" was removed and created anew (vokrin-plant reset?)"}},
#endif
        {"given a write to no variable",
         true,
         [](const std::string& name, PlantBus& bus) {
             ForgeWrite(name, bus.NextSequence(), 9999, 1);
         },
         {" was damaged: write ",
          " names identifier 9999 with value 1, which no variable can hold"}},
        {"given a later write in the ring entry of the next one, a ring too early",
         true,
         [](const std::string& name, PlantBus& bus) {
             // Only a sequence number more than a whole ring further on could have put it there.
             const std::uint64_t next = bus.NextSequence();
             PokeSegment(name, RingEntryOffset(name, next), 2 * (next + PlantBus::kRingSize) + 2);
             PokeSegment(name, vokrin_test::kBusSequenceOffset, next + PlantBus::kRingSize);
         },
         {" holds a later one, yet the sequence number is only "}},
        {"given a write of a value that fits no byte",
         true,
         [](const std::string& name, PlantBus& bus) {
             ForgeWrite(name, bus.NextSequence(), bus.Find("M_A"), 300);
         },
         {" with value 300, which no variable can hold"}},
    };
    for (const char* command : {"watch", "simulate"}) {
        for (const auto& c : cases) {
            if (c.watchOnly && std::string(command) != "watch") {
                continue;
            }
            SCOPED_TRACE(std::string(command) + ", bus " + c.what);
            ScopedBus scoped;
            auto bus = AttachBus(scoped.name());
            ASSERT_NE(bus, nullptr);
            const std::int32_t ident = bus->FindOrCreate("M_A");
            for (int i = 0; i < 10; ++i) {
                ASSERT_EQ(bus->Write(ident, i), BusStatus::Ok);
            }
            if (c.watchOnly) {
                // The forged entry must sit where the ring keeps the write before it.
                const std::uint64_t last = bus->NextSequence() - 1;
                const std::string bytes = SegmentBytes(scoped.name());
                std::uint64_t stamp = 0;
                std::memcpy(&stamp, bytes.data() + RingEntryOffset(scoped.name(), last),
                            sizeof stamp);
                ASSERT_EQ(stamp, 2 * last + 2) << "the ring layout has changed; update this test";
            }
            ChildProcess tool(std::string(command) == "watch" ? ToolArgv({"watch"})
                                                              : ToolArgv({"simulate", DEMO_PLANT}));
            const auto started = WaitUntilStarted(tool, command, *bus);
            ASSERT_TRUE(started.has_value()) << "the tool never started";

            ASSERT_NO_FATAL_FAILURE(Suspend(tool.pid()));
            c.spoil(scoped.name(), *bus);
            ASSERT_NO_FATAL_FAILURE(Resume(tool.pid()));
            const ProcessResult result = tool.Wait(60s);
            ASSERT_FALSE(result.timedOut) << "it went on over the spoiled bus";
            EXPECT_EQ(result.signal, 0);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_EQ(result.err.rfind("vokrin-plant: plant bus " + scoped.name(), 0), 0u)
                << result.err;
            bool said = false;
            for (const auto& text : c.said) {
                said = said || result.err.find(text) != std::string::npos;
            }
            EXPECT_TRUE(said) << result.err;
            if (std::string(command) == "watch") {
                // Nothing was written between its start and the damage.
                EXPECT_EQ(result.out, *started);
            }
        }
    }
}

}  // namespace
