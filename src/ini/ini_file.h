#pragma once

// One use of an INI file: the constructor reads the file from disk, the reads answer from that
// copy, and UpdateFile() stores the changes as a whole (temporary file, then rename). Create one
// for each use and drop it afterwards, so that every use sees the file as it is on disk now; an
// IniFile is never shared between threads. Reading rules: see IniDocument.
//
// A missing, unreadable or oversized file, or a path that is not a regular file, reads as an
// empty file: every read gives the caller's default. Every case but a missing file is a read
// problem, handed to the read-problem handler (see SetReadProblemHandler) once per file and
// reason. Only a missing file is created by UpdateFile(); one that exists but could not be read
// is never replaced, so that a passing read error cannot wipe what other programs keep in it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ini/ini_document.h"

namespace vokrin_ini {

// Told that the file at `path` exists but cannot be read, and why ("not a regular file",
// "larger than 64 MiB", the system's reason); the file's keys then take their defaults.
using ReadProblemHandler = std::function<void(const std::string& path, const std::string& reason)>;

// Installs the handler of read problems for the whole process and returns the one it replaces.
// An empty handler restores the default, which writes ReadProblemText() as one line to standard
// error. Install it before any thread reads an INI file; the handler itself may be called from
// any thread, one call at a time.
ReadProblemHandler SetReadProblemHandler(ReadProblemHandler handler);

// "INI file <PATH> cannot be read (REASON); its keys take their defaults".
std::string ReadProblemText(const std::string& path, const std::string& reason);

// How a key is used: looked up (ReadString, ReadInteger, ReadBool, KeyExists), found or not;
// its section's keys listed (KeyNames, with an empty key); or written (WriteString,
// WriteInteger, whether or not the file is stored afterwards).
enum class KeyUse { Lookup, Listing, Write };

// Told of every use of a key: a list of what a run reads and writes, from which the plant
// directory's reference is kept true.
using KeyObserver = std::function<void(const std::string& path, std::string_view section,
                                       std::string_view key, KeyUse use)>;

// Installs the key observer for the whole process and returns the one it replaces; an empty
// observer (the default) observes nothing and costs one atomic load per use. Install it before
// any thread reads an INI file; the observer is called from the using thread, one call at a
// time, under a lock that is not reentrant: it must not use an IniFile itself.
KeyObserver SetKeyObserver(KeyObserver observer);

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& FileName() const { return path_; }
    // Whether nothing exists at the path.
    bool Missing() const { return missing_; }
    // Why something at the path could not be read ("not a regular file", ...); empty when it was
    // read or is missing.
    const std::string& ReadProblem() const { return readProblem_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const {
        Observe(section, key, KeyUse::Lookup);
        return document_.ReadString(section, key, def);
    }
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t def) const {
        Observe(section, key, KeyUse::Lookup);
        return document_.ReadInteger(section, key, def);
    }
    bool ReadBool(std::string_view section, std::string_view key, bool def) const {
        Observe(section, key, KeyUse::Lookup);
        return document_.ReadBool(section, key, def);
    }
    bool SectionExists(std::string_view section) const { return document_.SectionExists(section); }
    bool KeyExists(std::string_view section, std::string_view key) const {
        Observe(section, key, KeyUse::Lookup);
        return document_.Value(section, key).has_value();
    }
    std::vector<std::string> KeyNames(std::string_view section) const {
        Observe(section, {}, KeyUse::Listing);
        return document_.KeyNames(section);
    }

    // Change the copy in memory; UpdateFile() stores it.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) {
        Observe(section, key, KeyUse::Write);
        document_.WriteString(section, key, value);
    }
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
        Observe(section, key, KeyUse::Write);
        document_.WriteInteger(section, key, value);
    }

    // Replaces the file on disk with the changed text. Returns false when it cannot be stored,
    // with the reason in `*error` when `error` is not null; the file on disk is then unchanged.
    bool UpdateFile(std::string* error = nullptr) const;

private:
    void Observe(std::string_view section, std::string_view key, KeyUse use) const;

    std::string path_;
    IniDocument document_;
    bool missing_ = false;
    std::string readProblem_;  // not empty: something is at path_, but it could not be read
};

}  // namespace vokrin_ini
