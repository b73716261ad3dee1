// Reading a 50 MiB INI file through vokrin_ini::IniFile, beside reading the same file's bytes
// once with platform::ReadRegularFile, for three shapes of file:
//  - cells: a layout file of cell sections ("[x-y]") holding the keys a panel reads, with a
//    comment and a blank line between cells, CR LF line ends (about 13 bytes a line);
//  - short: sections of 26 one-letter keys ("a=1"), LF line ends (4 bytes a line);
//  - long: sections of 2,000 keys ("Text1234=4"), LF line ends (about 11 bytes a line), whose
//    keys get a table each.
// A third reader, "read + document", reads the bytes and hands them over to an IniDocument
// (std::string&&), which is what IniFile costs when it does not copy the text.
// What the panel needs: reading such a file in well under a second, in a few times the file's
// size of memory, and lookups that do not depend on the file's size.
//
// Each measurement runs in a process of its own (fork), so that one measurement's heap never
// serves the next: the peak is the child's peak resident set (wait4, ru_maxrss) less its resident
// set just before the measurement. A child also checks what it read, so that a fast wrong reader
// fails the benchmark. The best time and the largest peak of kRuns runs are reported; the files
// are written to a directory of their own under TMPDIR (or /tmp) and removed at the end.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "child_measure.h"
#include "platform/os/file_io.h"
#include "ini/ini_document.h"
#include "ini/ini_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFileBytes = std::uint64_t{50} << 20;
constexpr int kRuns = 3;
// Lookups timed after a file is read: a key of random sections, as a panel's construction
// looks up one cell after another.
constexpr std::size_t kLookups = 200000;
constexpr int kLongSectionKeys = 2000;

// Section i of the cells shape, "[x-y]" with x < 1000.
std::string CellSection(std::uint64_t i) {
    return std::to_string(i % 1000) + "-" + std::to_string(i / 1000);
}

void AppendCell(std::string& out, std::uint64_t i) {
    const std::string n = std::to_string(i);
    out += "; silo " + n + "\r\n";
    out += "[" + CellSection(i) + "]\r\n";
    out += "Type=SiloOpen\r\n";
    out += "Component=Cement " + n + "\r\n";
    out += "KeyComponent=C\r\n";
    out += "X=" + std::to_string(i % 1000) + "\r\n";
    out += "Y=" + std::to_string(i / 1000) + "\r\n";
    out += "Signal = VO_Silo" + n + "Open\r\n";
    out += "Negation=0\r\n";
    out += "Color=clLime\r\n";
    out += "OffsetX=3\r\n";
    out += "OffsetY=-2\r\n";
    out += "\r\n";
}

std::string NumberSection(std::uint64_t i) {
    return std::to_string(i);
}

void AppendShort(std::string& out, std::uint64_t i) {
    out += "[" + NumberSection(i) + "]\n";
    for (char key = 'a'; key <= 'z'; ++key) {
        out += key;
        out += "=1\n";
    }
}

void AppendLong(std::string& out, std::uint64_t i) {
    out += "[" + NumberSection(i) + "]\n";
    for (int key = 0; key < kLongSectionKeys; ++key) {
        out += "Text" + std::to_string(key) + "=" + std::to_string(key % 10) + "\n";
    }
}

struct Shape {
    const char* name;
    void (*append)(std::string&, std::uint64_t);
    std::string (*section)(std::uint64_t);
    // Looked up in every section, in another case than written.
    const char* key;
    const char* value;
    std::uint64_t sections = 0;  // written by Generate
    std::string path;
};

// Writes sections until the file holds kFileBytes, a chunk at a time so that the benchmark's
// own process stays small.
bool Generate(Shape& shape) {
    std::ofstream file(shape.path, std::ios::binary | std::ios::trunc);
    std::string chunk;
    std::uint64_t written = 0;
    std::uint64_t i = 0;
    while (written < kFileBytes) {
        shape.append(chunk, i++);
        if (chunk.size() >= (std::size_t{1} << 20) || written + chunk.size() >= kFileBytes) {
            file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            written += chunk.size();
            chunk.clear();
        }
    }
    shape.sections = i;
    return static_cast<bool>(file.flush());
}

using vokrin_bench::ChildReport;
using vokrin_bench::ResidentBytes;
using vokrin_bench::RunInChild;
using Result = vokrin_bench::ChildResult;

// Checks what a reader read, and times lookups of existing keys when `timeLookups`.
template <typename Ini>
void CheckAndLook(const Shape& shape, const Ini& ini, bool timeLookups, ChildReport& report) {
    const std::uint64_t last = shape.sections - 1;
    report.ok = ini.ReadString(shape.section(last), shape.key, "") == shape.value &&
                ini.ReadString(shape.section(0), shape.key, "") == shape.value &&
                ini.ReadString(shape.section(last), "NoSuchKey", "-") == "-" &&
                !ini.SectionExists(shape.section(shape.sections));
    if (!timeLookups) {
        return;
    }
    std::vector<std::string> sections;
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 1024; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        sections.push_back(shape.section((state >> 33) % shape.sections));
    }
    std::size_t found = 0;
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kLookups; ++i) {
        found += ini.ReadString(sections[i % sections.size()], shape.key, "").size();
    }
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    report.extra = elapsed.count() / static_cast<double>(kLookups);  // ns per lookup
    report.ok = report.ok && found == std::string(shape.value).size() * kLookups;
}

ChildReport MeasureBytes(const Shape& shape) {
    ChildReport report;
    report.residentBefore = ResidentBytes();
    const auto start = Clock::now();
    const auto bytes = platform::ReadRegularFile(shape.path);
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    report.ok = bytes && bytes->size() >= kFileBytes;
    return report;
}

ChildReport MeasureIniFile(const Shape& shape) {
    ChildReport report;
    report.residentBefore = ResidentBytes();
    const auto start = Clock::now();
    const vokrin_ini::IniFile ini(shape.path);
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    CheckAndLook(shape, ini, true, report);
    return report;
}

ChildReport MeasureDocument(const Shape& shape) {
    ChildReport report;
    report.residentBefore = ResidentBytes();
    const auto start = Clock::now();
    std::optional<std::string> bytes = platform::ReadRegularFile(shape.path);
    const vokrin_ini::IniDocument ini(bytes ? std::move(*bytes) : std::string());
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    CheckAndLook(shape, ini, false, report);
    return report;
}

Result Best(const std::function<ChildReport()>& measure) {
    return vokrin_bench::BestOfRuns(measure, kRuns);
}

void PrintRow(const Shape& shape, const char* reader, const Result& r, std::uint64_t fileBytes) {
    const double mib = 1024.0 * 1024.0;
    if (!r.ok) {
        std::printf("%-6s %-16s FAILED\n", shape.name, reader);
        return;
    }
    std::printf("%-6s %-16s %9.1f %11.1f %9.2f", shape.name, reader, r.seconds * 1000.0,
                static_cast<double>(r.peakBytes) / mib,
                static_cast<double>(r.peakBytes) / static_cast<double>(fileBytes));
    if (r.extra > 0) {
        std::printf(" %10.0f", r.extra);
    }
    std::printf("\n");
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vokrin-ini-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    Shape shapes[] = {
        {"cells", AppendCell, CellSection, "TYPE", "SiloOpen", 0, (dir / "cells.ini").string()},
        {"short", AppendShort, NumberSection, "M", "1", 0, (dir / "short.ini").string()},
        {"long", AppendLong, NumberSection, "text1234", "4", 0, (dir / "long.ini").string()},
    };

    bool ok = true;
    std::printf("%-6s %-16s %9s %11s %9s %10s\n", "file", "reader", "time ms", "peak MiB",
                "peak/file", "lookup ns");
    for (Shape& shape : shapes) {
        if (!Generate(shape)) {
            std::fprintf(stderr, "cannot write %s\n", shape.path.c_str());
            ok = false;
            break;
        }
        const std::uint64_t size = std::filesystem::file_size(shape.path);
        const Result bytes = Best([&] { return MeasureBytes(shape); });
        const Result file = Best([&] { return MeasureIniFile(shape); });
        const Result document = Best([&] { return MeasureDocument(shape); });
        PrintRow(shape, "ReadRegularFile", bytes, size);
        PrintRow(shape, "IniFile", file, size);
        PrintRow(shape, "read + document", document, size);
        ok = ok && bytes.ok && file.ok && document.ok;
        std::filesystem::remove(shape.path);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return ok ? 0 : 1;
}
