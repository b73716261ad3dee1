/*
 * Gives the tests their process, device and shared memory helpers through Win32 calls. A
 * ChildProcess is started from a quoted command line and an environment block, with its output
 * going to files, and is then followed through a process handle kept until destruction. EndWith
 * raises a console event inside the child, while Stop and Kill terminate it through a Wait of zero
 * length; all three finish in Wait, which sets reaped_ and reads the files. Segments are opened by
 * name as mappings and not as files. Where the system offers no counterpart, a helper returns a
 * fixed answer or fails the test.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// These need windows.h first.
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/os/shared_memory.h"
#include "platform/plant/plant_bus.h"

namespace vokrin_test {
namespace {

// Converts from the ANSI code page in two calls, the first only measuring. Empty text returns
// early because MultiByteToWideChar treats a length of 0 as an error.
std::wstring Widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

// One argument of a command line, quoted so that the C runtime's parser gives it back as it
// was: backslashes are literal except before a quote, where they are doubled.
std::wstring QuoteArgument(const std::wstring& argument) {
    // An empty argument has to be quoted too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character decides. For a\"b one is pending at
        // the quote, so 1 * 2 + 1 = 3 are written before it: two stand for the backslash and the
        // third escapes the quote. Before any other character the count is written unchanged.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

HANDLE OpenCapture(const std::string& path, bool write) {
    // The TRUE makes the handle inheritable, without which the child could not use it as a
    // standard stream. The share flags below let the file be read while another process still has
    // it open.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(Widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Calls `action` on every thread of process `pid`, opened to be suspended, resumed and looked
// at; false when there was none or an action failed.
template <typename Action>
bool ForEachThread(pid_t pid, Action action) {
    // A thread snapshot covers the whole system whatever pid is passed, so the loop filters by
    // owner. Threads started after this point are not visited.
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool all = true;
    int count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != static_cast<DWORD>(pid)) {
            continue;
        }
        ++count;
        HANDLE thread =
            ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID);
        // The action stands before `all` so that one failure does not keep it from running on the
        // remaining threads.
        all = thread != nullptr && action(thread) && all;
        if (thread != nullptr) {
            ::CloseHandle(thread);
        }
    }
    ::CloseHandle(snapshot);
    return all && count > 0;
}

}  // namespace

void SetEnvironment(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());  // an empty value removes it
}

void UnsetEnvironment(const std::string& name) {
    ::_putenv_s(name.c_str(), "");
}

EndRequest StopRequest() {
    return {CTRL_BREAK_EVENT, "CTRL_BREAK"};
}

std::vector<EndRequest> EndRequests() {
    return {
        {CTRL_C_EVENT, "CTRL_C"}, {CTRL_BREAK_EVENT, "CTRL_BREAK"}, {CTRL_CLOSE_EVENT, "CLOSE"}};
}

// Builds a name from the process id, a counter shared by all TempDirs of the process and the tick
// count. create_directory returns false when the directory exists, so the loop goes on with the
// next counter value and gives up after 100 tries.
TempDir::TempDir() {
    static std::atomic<int> counter{0};
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    const std::filesystem::path root =
        length > 0 ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate =
            root / ("vokrin-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                    std::to_string(counter++) + "-" + std::to_string(::GetTickCount64()));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            // Stored with forward slashes.
            path_ = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    std::wstring commandLine;
    for (const auto& a : argv) {
        commandLine += (commandLine.empty() ? L"" : L" ") + QuoteArgument(Widen(a));
    }

    std::map<std::string, std::string> env;
    for (char** e = _environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=', 1);  // "=C:=C:\..." entries start with '='
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    env["QT_QPA_PLATFORM"] = "offscreen";
    for (const auto& [k, v] : options.environment) {
        env[k] = v;
    }
    // Removal comes last, so a name that is both set and unset is absent in the child.
    for (const auto& name : options.unset) {
        env.erase(name);
    }
    // The form CreateProcessW expects: each "name=value" ends with a null character and one more
    // null ends the block. CREATE_UNICODE_ENVIRONMENT below says that it holds wide characters.
    std::wstring block;
    for (const auto& [k, v] : env) {
        block += Widen(k + "=" + v);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');

    outPath_ = options.standardOutput.empty() ? capture_ / "out" : options.standardOutput;
    HANDLE out = OpenCapture(outPath_, true);
    HANDLE err = OpenCapture(capture_ / "err", true);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Reading from NUL gives end of file at once, so the child never waits for input.
    HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION info{};
    const std::wstring directory = Widen(options.workingDirectory);
    // With no application name given, the program is taken from the first argument of the command
    // line. CreateProcessW may write into that buffer, so it must not be a constant. The first
    // TRUE passes on the inheritable handles.
    const BOOL started = ::CreateProcessW(
        nullptr, commandLine.data(), nullptr, nullptr, TRUE,
        // A group of its own, which starts with Ctrl+C ignored: a program that takes no
        // console event goes on, instead of ending with status 0 as Wine ends it.
        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, block.data(),
        directory.empty() ? nullptr : directory.c_str(), &startup, &info);
    // The child has its own copies by now; these are closed whether or not it started.
    for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
        }
    }
    if (!started) {
        throw std::runtime_error("cannot start " + argv[0] + ": error " +
                                 std::to_string(::GetLastError()));
    }
    ::CloseHandle(info.hThread);
    // While this handle is open, the exit code stays readable and the pid is not given to another
    // process. The destructor closes it.
    process_ = info.hProcess;
    pid_ = static_cast<pid_t>(info.dwProcessId);
}

// reaped_ decides only whether the child must still be ended; the handle is closed in both cases.
ChildProcess::~ChildProcess() {
    if (process_ != nullptr) {
        if (!reaped_) {
            ::TerminateProcess(process_, 1);
            ::WaitForSingleObject(process_, INFINITE);
        }
        ::CloseHandle(process_);
    }
}

bool ChildProcess::Running() const {
    // A wait of 0 only looks at the state and uses nothing up, so Wait can still follow.
    return !reaped_ && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

ProcessResult ChildProcess::Wait(std::chrono::milliseconds timeout) {
    ProcessResult result;
    // Clamped to 0x7fffffff ms, about 24 days: a larger count might not fit a DWORD, and
    // 0xffffffff would mean waiting for ever.
    const auto wait = static_cast<DWORD>(std::min<long long>(timeout.count(), 0x7fffffff));
    // TerminateProcess only begins the ending, so a second wait follows it; the output files are
    // read once the child is gone.
    if (::WaitForSingleObject(process_, wait) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, INFINITE);
        result.timedOut = true;
    }
    reaped_ = true;
    DWORD code = 0;
    // After a timeout the code would be the 1 given to TerminateProcess and not the program's own,
    // so exitCode is left alone.
    if (!result.timedOut && ::GetExitCodeProcess(process_, &code)) {
        result.exitCode = static_cast<int>(code);
    }
    result.out = ReadFile(outPath_);
    result.err = ReadFile(capture_ / "err");
    return result;
}

// Starts a thread in the child that runs CtrlRoutine with the event code as its argument, so the
// child's console handlers are called in that process alone. If the routine or the thread can't be
// had, the test is marked failed and Wait still ends the child at the timeout.
ProcessResult ChildProcess::EndWith(const EndRequest& request, std::chrono::milliseconds timeout) {
    const unsigned long event = request.code;
    // A system DLL lies at the same address in every process of a boot.
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    EXPECT_NE(routine, nullptr) << "kernelbase.dll has no CtrlRoutine";
    HANDLE thread =
        routine == nullptr
            ? nullptr
            : ::CreateRemoteThread(process_, nullptr, 0, routine,
                                   reinterpret_cast<void*>(std::uintptr_t{event}), 0, nullptr);
    EXPECT_NE(thread, nullptr) << "error " << ::GetLastError();
    if (thread != nullptr) {
        ::CloseHandle(thread);
    }
    return Wait(timeout);
}

// The given timeout is not used: a child that still runs is terminated at once and reported as
// timedOut, while one that has already ended keeps its own exit code. Kill does the same.
ProcessResult ChildProcess::Stop(std::chrono::milliseconds) {
    return Wait(std::chrono::milliseconds(0));
}

ProcessResult ChildProcess::Kill(std::chrono::milliseconds) {
    return Wait(std::chrono::milliseconds(0));
}

void SuspendProcess(pid_t pid) {
    // Every thread suspended. Suspending only asks; a thread's context can be read once it has
    // stopped.
    const auto suspend = [](HANDLE thread) {
        // GetThreadContext fills in only what ContextFlags asks for; the control registers are
        // enough here, as the values are not used.
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        return ::SuspendThread(thread) != static_cast<DWORD>(-1) &&
               ::GetThreadContext(thread, &context) != FALSE;
    };
    ASSERT_TRUE(ForEachThread(pid, suspend)) << "error " << ::GetLastError();
}

// Suspensions are counted per thread and ResumeThread takes one off, so each SuspendProcess needs
// a ResumeProcess of its own.
void ResumeProcess(pid_t pid) {
    ASSERT_TRUE(ForEachThread(
        pid, [](HANDLE thread) { return ::ResumeThread(thread) != static_cast<DWORD>(-1); }))
        << "error " << ::GetLastError();
}

bool CanInspectProcesses() {
    return false;
}

bool SleepsWithSegmentMapped(pid_t, const std::string&) {
    ADD_FAILURE() << "Windows lets no test see what another process maps or waits in";
    return false;
}

std::optional<std::int32_t> OtherUsersProcess() {
    return std::nullopt;
}

std::string FullDevice() {
    return {};
}

// Reading from the console blocks until someone types.
std::string WaitingDevice(const TempDir&) {
    return "CON";
}

bool StillAWaitingDevice(const std::string&) {
    return true;  // CON is the system's: nothing can take its place
}

std::vector<std::string> DevicePaths(const TempDir& dir) {
    // The last two put a reserved name inside a directory and in lower case. Windows ignores case
    // in such names, and many versions take them for the device even with a path in front.
    return {"NUL", "CON", "COM1", dir / "nul", dir / "con"};
}

unsigned WritableFileMode() {
    return 0666;
}

bool MakeUnreadable(const std::string&) {
    return false;
}

bool SymbolicLinksWork() {
    return false;
}

// Other spellings of the same directory, since Windows ignores case and a trailing separator:
// "C:/tmp/ab" gives "C:/TMP/AB" and "C:/tmp/ab\". Only ASCII letters are raised.
std::vector<std::string> SystemSpellings(const std::string& directory) {
    std::string upper = directory;
    for (char& c : upper) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return {upper, directory + "\\"};
}

bool SegmentIsAFile() {
    return false;
}

std::string SegmentPath(const std::string&) {
    return {};
}

std::string SegmentBytes(const std::string& name) {
    bool missing = false;
    std::string error;
    const auto segment = platform::SharedMemory::OpenExisting(name, &missing, &error);
    if (!segment) {
        return {};
    }
    return std::string(static_cast<const char*>(segment->data()), segment->size());
}

bool SegmentExists(const std::string& name) {
    bool missing = false;
    std::string error;
    // An open that fails without setting missing still counts as existing.
    return platform::SharedMemory::OpenExisting(name, &missing, &error) != nullptr || !missing;
}

// Memory is mapped in whole pages, so a segment may read longer than what was written. The rest
// must be zero: 100 expected bytes match a 4096-byte segment if the other 3996 are null. A segment
// that can't be opened reads as empty and so matches only empty bytes.
bool SegmentHolds(const std::string& name, const std::string& bytes) {
    const std::string now = SegmentBytes(name);
    return now.size() >= bytes.size() && now.compare(0, bytes.size(), bytes) == 0 &&
           now.find_first_not_of('\0', bytes.size()) == std::string::npos;
}

// Replaces the whole access list of the mapping: full access for the current user and, when open,
// read access for everyone.
void SetSegmentOpenToOthers(const std::string& name, bool open) {
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    // Receives a TOKEN_USER followed by the SID it points to. A SID takes at most 68 bytes, so 256
    // are enough.
    unsigned char buffer[256] = {};
    DWORD size = 0;
    const BOOL got = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    ASSERT_TRUE(got) << ::GetLastError();
    LPWSTR user = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &user));
    // D:P starts a protected list, which takes no inherited entries; GA is full access, GR read
    // access and WD everyone. The user's SID string is copied in here, so it can be freed next.
    const std::wstring sddl =
        L"D:P(A;;GA;;;" + std::wstring(user) + L")" + (open ? L"(A;;GR;;;WD)" : L"");
    ::LocalFree(user);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << ::GetLastError();
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    // Will point into descriptor, which therefore must not be freed until SetSecurityInfo has
    // returned.
    PACL dacl = nullptr;
    EXPECT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    // Widens char by char, which suits ASCII names only.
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

unsigned SetUmask(unsigned) {
    ADD_FAILURE() << "Windows has no file creation mask";
    return 0;
}

void PokeSegment(const std::string& name, std::size_t offset, const void* bytes, std::size_t size) {
    bool missing = false;
    std::string error;
    const auto segment = platform::SharedMemory::OpenExisting(name, &missing, &error);
    ASSERT_TRUE(segment) << error;
    // Checked before the copy, because memcpy past the end of the view could crash the test
    // program or overwrite other memory.
    ASSERT_LE(offset + size, segment->size());
    std::memcpy(static_cast<char*>(segment->data()) + offset, bytes, size);
}

}  // namespace vokrin_test
