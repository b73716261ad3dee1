#include "test_support.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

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
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

HANDLE OpenCapture(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(Widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void SetVariable(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());  // an empty value removes it
}

}  // namespace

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
            path_ = candidate.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

ScopedBus::ScopedBus() {
    static std::atomic<int> counter{0};
    name_ =
        "vokrin-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++);
    if (const char* old = std::getenv(platform::PlantBus::kNameVariable)) {
        previous_ = old;
    }
    SetVariable(platform::PlantBus::kNameVariable, name_);
}

ScopedBus::~ScopedBus() {
    bool existed = false;
    std::string error;
    platform::PlantBus::Remove(name_, &existed, &error);
    SetVariable(platform::PlantBus::kNameVariable, previous_ ? *previous_ : std::string());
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
    for (const auto& name : options.unset) {
        env.erase(name);
    }
    std::wstring block;
    for (const auto& [k, v] : env) {
        block += Widen(k + "=" + v);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');

    HANDLE out = OpenCapture(capture_ / "out", true);
    HANDLE err = OpenCapture(capture_ / "err", true);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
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
    const BOOL started = ::CreateProcessW(
        nullptr, commandLine.data(), nullptr, nullptr, TRUE,
        // A group of its own, which starts with Ctrl+C ignored: a program that takes no
        // console event goes on, instead of ending with status 0 as Wine ends it.
        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, block.data(),
        directory.empty() ? nullptr : directory.c_str(), &startup, &info);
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
    process_ = info.hProcess;
    pid_ = static_cast<pid_t>(info.dwProcessId);
}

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
    return !reaped_ && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

ProcessResult ChildProcess::Wait(std::chrono::milliseconds timeout) {
    ProcessResult result;
    const auto wait = static_cast<DWORD>(std::min<long long>(timeout.count(), 0x7fffffff));
    if (::WaitForSingleObject(process_, wait) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, INFINITE);
        result.timedOut = true;
    }
    reaped_ = true;
    DWORD code = 0;
    if (!result.timedOut && ::GetExitCodeProcess(process_, &code)) {
        result.exitCode = static_cast<int>(code);
    }
    result.out = ReadFile(capture_ / "out");
    result.err = ReadFile(capture_ / "err");
    return result;
}

ProcessResult ChildProcess::EndWithConsoleEvent(unsigned long event,
                                                std::chrono::milliseconds timeout) {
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
    return platform::SharedMemory::OpenExisting(name, &missing, &error) != nullptr || !missing;
}

void PokeSegment(const std::string& name, std::size_t offset, const void* bytes, std::size_t size) {
    bool missing = false;
    std::string error;
    const auto segment = platform::SharedMemory::OpenExisting(name, &missing, &error);
    ASSERT_TRUE(segment) << error;
    ASSERT_LE(offset + size, segment->size());
    std::memcpy(static_cast<char*>(segment->data()) + offset, bytes, size);
}

}  // namespace vokrin_test
