#include "ini/ini_file.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "platform/os/file_io.h"

namespace vokrin_ini {
namespace {

void WriteToStandardError(const std::string& path, const std::string& reason) {
    const std::string line = ReadProblemText(path, reason) + "\n";
    (void)std::fputs(line.c_str(), stderr);
}

// The handler and what it was last told per file, under one lock: the handler is called one
// time at a time, and never twice in a row for the same file and reason.
std::mutex lock;
ReadProblemHandler handler = WriteToStandardError;
std::map<std::string, std::string> told;  // path -> reason last handed over

// A missing file is an ordinary case (its keys take their defaults); any other reason a file
// cannot be read is told, or a file that is too large or not a file would pass for an empty
// one. Files read again and again (the status file's read-back, the position file) are told
// once per reason, not at every read; a file that reads again is forgotten. An empty `reason`
// says the file read.
void NoteReadProblem(const std::string& path, const std::string& reason) {
    const std::lock_guard<std::mutex> guard(lock);
    if (reason.empty()) {
        told.erase(path);
        return;
    }
    std::string& last = told[path];
    if (last == reason) {
        return;
    }
    last = reason;
    handler(path, reason);
}

// The key observer: `observing` lets a use without one pass with a single load.
std::mutex observerLock;
KeyObserver observer;
std::atomic<bool> observing{false};

}  // namespace

KeyObserver SetKeyObserver(KeyObserver replacement) {
    const std::lock_guard<std::mutex> guard(observerLock);
    KeyObserver previous = std::move(observer);
    observer = std::move(replacement);
    observing = static_cast<bool>(observer);
    return previous;
}

void IniFile::Observe(std::string_view section, std::string_view key, KeyUse use) const {
    if (observing.load(std::memory_order_relaxed)) {
        const std::lock_guard<std::mutex> guard(observerLock);
        if (observer) {
            observer(path_, section, key, use);
        }
    }
}

ReadProblemHandler SetReadProblemHandler(ReadProblemHandler replacement) {
    const std::lock_guard<std::mutex> guard(lock);
    ReadProblemHandler previous = std::move(handler);
    handler = replacement ? std::move(replacement) : ReadProblemHandler(WriteToStandardError);
    told.clear();
    return previous;
}

std::string ReadProblemText(const std::string& path, const std::string& reason) {
    return "INI file <" + path + "> cannot be read (" + reason + "); its keys take their defaults";
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    platform::FileReadError error;
    if (auto text = platform::ReadRegularFile(path_, platform::kMaxReadBytes, &error)) {
        document_ = IniDocument(std::move(*text));  // the file's text is held once, not copied
        NoteReadProblem(path_, "");
    } else if (error.kind != platform::FileReadError::Kind::Missing) {
        readProblem_ = error.text.empty() ? std::string("cannot be read") : error.text;
        NoteReadProblem(path_, error.text);
    } else {
        missing_ = true;
        NoteReadProblem(path_, "");
    }
}

bool IniFile::UpdateFile(std::string* error) const {
    if (!readProblem_.empty()) {
        if (error != nullptr) {
            *error = "it exists but could not be read, so it is not replaced";
        }
        return false;
    }
    return platform::ReplaceWholeFile(path_, document_.Text(), error);
}

}  // namespace vokrin_ini
