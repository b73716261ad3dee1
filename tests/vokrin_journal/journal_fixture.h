#pragma once

// Shared by the journal report's tests: the station's time zone, moments of two November days
// in it, journals written record by record as the panel writes them (vokrin_mem_u's
// EventRecord), and the tool run in this process with its output captured.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "vokrin_journal/journal_tool.h"
#include "vokrin_mem_u/event_record.h"

namespace vokrin_journal_test {

// Central European time as a POSIX rule, so that no time-zone database is needed.
inline constexpr const char* kStationZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// 2023-11-14 00:00:00 in the station's zone (CET, UTC+1), a Tuesday.
inline constexpr std::int64_t kNov14 = 1699916400;

// The moment `day` days after 2023-11-14 at hh:mm:ss, station time (November: no change of
// offset).
inline std::int64_t At(int day, int hour, int minute, int second = 0) {
    return kNov14 + std::int64_t{day} * 86400 + hour * 3600 + minute * 60 + second;
}

// Gives the process the station's time zone for the test's lifetime (the conversions of
// platform/os follow a change of TZ by themselves).
class StationZone : public ::testing::Test {
protected:
    StationZone() { vokrin_test::SetEnvironment("TZ", kStationZone); }

private:
    vokrin_test::ScopedEnvironment zone_{"TZ"};
};

// Records as the panel writes them.
inline std::string Record(std::int64_t t, const char* type) {
    return vokrin_mem_u::EventRecord(t, type).str();
}
inline std::string Success(std::int64_t t, const std::string& reason, const std::string& note) {
    return vokrin_mem_u::EventRecord(t, "select_reason_success")
        .Text("reason", reason)
        .Text("note", note)
        .str();
}
inline std::string Failure(std::int64_t t, const std::string& note = "") {
    return vokrin_mem_u::EventRecord(t, "select_reason_failure")
        .Text("reason", "other")
        .Text("note", note)
        .str();
}

// `piece` `times` over.
inline std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The lines, each ended with CR LF.
inline std::string Journal(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool in this process with `args`, its standard output and error captured in files.
inline ToolRun RunTool(const std::vector<std::string>& args) {
    const vokrin_test::TempDir dir;
    ToolRun run;
    std::FILE* out = std::fopen((dir / "out").c_str(), "wb");
    std::FILE* err = std::fopen((dir / "err").c_str(), "wb");
    if (out != nullptr && err != nullptr) {
        run.status = vokrin_journal::JournalTool(out, err).Run(args);
    } else {
        ADD_FAILURE() << "cannot capture the tool's output in " << dir.path();
    }
    for (std::FILE* file : {out, err}) {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
    run.out = vokrin_test::ReadFile(dir / "out");
    run.err = vokrin_test::ReadFile(dir / "err");
    return run;
}

}  // namespace vokrin_journal_test
