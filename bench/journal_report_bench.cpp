// The manual-operation report (vokrin-journal) over a year's event journal of 500,000 records,
// beside reading the same file's bytes once with platform::ReadRegularFile.
//
// The journal is written as the panel writes it (vokrin_mem_u's EventRecord, CR LF line ends):
// a busy plant over a year, each day the panel started (init, init_done), then manual
// operation over and over: unhide, a refused reason now and then ("other" without a note), the
// accepted reason with a note (Czech text, some with quotes, backslashes or a line break), hide;
// the day ends with finalization, or every 40th day with a crash (no finalization, so the next
// init cuts the day's last period short).
//
// What the report needs: the file read in well under a second, in memory that grows with the
// periods rather than with the file. Each measurement runs in a process of its own (fork), so
// that one measurement's heap never serves the next: the peak is the child's peak resident set
// (wait4, ru_maxrss) less its resident set just before the measurement. A child also checks
// what it got (the periods the generator wrote, no broken line, exit status 0), so that a fast
// wrong reader fails the benchmark. The best time and the largest peak of kRuns runs are
// reported; the files are written to a directory of their own under TMPDIR (or /tmp) and
// removed at the end.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_measure.h"
#include "platform/os/file_io.h"
#include "vokrin_journal/journal_scan.h"
#include "vokrin_journal/journal_tool.h"
#include "vokrin_mem_u/event_record.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kRecords = 500000;
constexpr int kDays = 365;
constexpr int kRuns = 3;
constexpr std::int64_t kFirstDay = 1704067200;  // 2024-01-01 00:00:00 UTC

const char* const kReasons[] = {"aggregate",   "cement",   "admixture", "water",
                                "preparation", "cleaning", "pause",     "other"};
const char* const kNotes[] = {
    "",
    "silo 2 se zasekl",
    "\xc5\xa1nek cementu stoj\xc3\xad",
    "v\xc3\xa1ha \"B\" neukazuje",
    "C:\\data\\chyba.txt",
    "dv\xc4\x9b \xc5\x99\xc3\xa1"
    "dky\r\nsm\xc4\x9bny",
    "\xc4\x8di\xc5\xa1t\xc4\x9bn\xc3\xad m\xc3\xad"
    "ch\xc3\xa1n\xc3\xad po sm\xc4\x9bn\xc4\x9b",
};

struct Generated {
    std::uint64_t records = 0;
    std::uint64_t periods = 0;
};

// Writes the journal, a day at a time so that the benchmark's own process stays small.
bool Generate(const std::string& path, Generated& made) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const auto perDay = static_cast<int>((kRecords + kDays - 1) / kDays);
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto random = [&state](std::uint64_t n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return (state >> 33) % n;
    };
    std::string chunk;
    const auto add = [&](const vokrin_mem_u::EventRecord& record) {
        chunk += record.str();
        chunk += "\r\n";
        ++made.records;
    };
    for (int day = 0; made.records < kRecords; ++day) {
        std::int64_t t = kFirstDay + std::int64_t{day} * 86400 + 5 * 3600;
        add(vokrin_mem_u::EventRecord(t, "init"));
        add(vokrin_mem_u::EventRecord(t + 2, "init_done").Number("enable_reason_dialog", 1));
        int written = 2;
        // A period and the pause before it take about 100 s: a day's records fit into 12 hours.
        while (written + 6 < perDay && made.records + 4 < kRecords) {
            t += 20 + static_cast<std::int64_t>(random(40));
            add(vokrin_mem_u::EventRecord(t, "unhide"));
            if (random(5) == 0) {
                add(vokrin_mem_u::EventRecord(t + 5, "select_reason_failure")
                        .Text("reason", "other")
                        .Text("note", ""));
                ++written;
            }
            add(vokrin_mem_u::EventRecord(t + 10, "select_reason_success")
                    .Text("reason", kReasons[random(std::size(kReasons))])
                    .Text("note", kNotes[random(std::size(kNotes))]));
            t += 20 + static_cast<std::int64_t>(random(60));
            add(vokrin_mem_u::EventRecord(t, "hide"));
            written += 3;
            ++made.periods;
        }
        if (day % 40 != 39) {
            add(vokrin_mem_u::EventRecord(t + 60, "finalization"));
        }
        file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        chunk.clear();
    }
    return static_cast<bool>(file.flush());
}

using vokrin_bench::ChildReport;
using vokrin_bench::ResidentBytes;
using vokrin_bench::RunInChild;
using Result = vokrin_bench::ChildResult;

ChildReport MeasureBytes(const std::string& path, std::uint64_t size) {
    ChildReport report;
    report.residentBefore = ResidentBytes();
    const auto start = Clock::now();
    const auto bytes = platform::ReadRegularFile(path, platform::kMaxReadBytes * 4);
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    report.ok = bytes && bytes->size() == size;
    return report;
}

ChildReport MeasureScan(const std::string& path, const Generated& made) {
    ChildReport report;
    report.residentBefore = ResidentBytes();
    const auto start = Clock::now();
    const vokrin_journal::JournalScan scan = vokrin_journal::ScanJournal(path);
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    report.ok = scan.error.empty() && scan.lines == made.records && scan.broken.count == 0 &&
                scan.outside.count == 0 && scan.periods.size() == made.periods;
    return report;
}

// The whole command, its report written to /dev/null.
ChildReport MeasureTool(const std::vector<std::string>& args) {
    ChildReport report;
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) {
        return report;
    }
    report.residentBefore = ResidentBytes();
    const auto start = Clock::now();
    const int status = vokrin_journal::JournalTool(sink, sink).Run(args);
    report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fclose(sink);
    report.ok = status == 0;
    return report;
}

Result Best(const std::function<ChildReport()>& measure) {
    return vokrin_bench::BestOfRuns(measure, kRuns);
}

void PrintRow(const char* reader, const Result& r, std::uint64_t fileBytes) {
    const double mib = 1024.0 * 1024.0;
    if (!r.ok) {
        std::printf("%-22s FAILED\n", reader);
        return;
    }
    std::printf("%-22s %9.1f %11.1f %9.2f\n", reader, r.seconds * 1000.0,
                static_cast<double>(r.peakBytes) / mib,
                static_cast<double>(r.peakBytes) / static_cast<double>(fileBytes));
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vokrin-journal-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const std::string journal = (dir / "vokrin_events.jsons").string();
    const std::string svg = (dir / "timeline.svg").string();
    Generated made;
    bool ok = Generate(journal, made);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", journal.c_str());
    } else {
        const std::uint64_t size = std::filesystem::file_size(journal);
        std::printf("journal: %llu records, %llu periods, %.1f MiB\n",
                    static_cast<unsigned long long>(made.records),
                    static_cast<unsigned long long>(made.periods),
                    static_cast<double>(size) / (1024.0 * 1024.0));
        std::printf("%-22s %9s %11s %9s\n", "reader", "time ms", "peak MiB", "peak/file");
        const Result bytes = Best([&] { return MeasureBytes(journal, size); });
        const Result scan = Best([&] { return MeasureScan(journal, made); });
        const Result text = Best([&] { return MeasureTool({journal}); });
        const Result csv = Best([&] { return MeasureTool({"--csv", journal}); });
        const Result withSvg = Best([&] { return MeasureTool({"--svg", svg, journal}); });
        PrintRow("ReadRegularFile", bytes, size);
        PrintRow("ScanJournal", scan, size);
        PrintRow("report, text", text, size);
        PrintRow("report, --csv", csv, size);
        PrintRow("report, text + --svg", withSvg, size);
        ok = bytes.ok && scan.ok && text.ok && csv.ok && withSvg.ok;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return ok ? 0 : 1;
}
