/*
 * Turns the journal file into records that tests can compare by value, in the order of the lines,
 * with the varying time taken out of the text and kept apart.
 */
#include "journal_record.h"

#include <regex>
#include <utility>

#include "test_support.h"

namespace vokrin_test {

std::vector<JournalRecord> ReadJournal(const std::string& path) {
    static const std::regex stamp(R"(^\{"t": (\d+), )");
    static const std::regex type(R"re(^"type": "([^"]*)")re");
    std::vector<JournalRecord> records;
    for (const auto& line : SplitLines(ReadFile(path))) {
        JournalRecord record;
        std::smatch m;
        if (std::regex_search(line, m, stamp)) {
            record.t = std::stoll(m[1]);
            // Copied before the second search, which overwrites `m`. From {"t": 12, "type":
            // "hide"} come t = 12, this rest from "type" on, and the text {"t": T, "type":
            // "hide"}.
            const std::string rest = m.suffix().str();
            record.text = "{\"t\": T, " + rest;
            if (std::regex_search(rest, m, type)) {
                record.type = m[1];
            }
        } else {
            record.text = "<malformed> " + line;
        }
        records.push_back(std::move(record));
    }
    return records;
}

bool WrittenBySupervisor(const JournalRecord& record) {
    return record.type == "unhide" || record.type == "hide" ||
           record.type.rfind("select_reason_", 0) == 0;
}

}  // namespace vokrin_test
