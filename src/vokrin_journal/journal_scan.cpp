/*
 * Reads a journal file block by block, cuts it into lines and turns these into periods.
 * ScanJournal finds the line ends and hands each line to a LineSink, which numbers it, parses it
 * and feeds the record to the PeriodBuilder, noting the lines that fail at either step. Finish
 * must come after the last line, since only then are the periods put into the scan.
 */
#include "vokrin_journal/journal_scan.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "platform/os/sequential_file.h"
#include "vokrin_journal/journal_record.h"

namespace vokrin_journal {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Takes the journal's lines one by one.
class LineSink {
public:
    LineSink(JournalScan& scan, std::size_t journal) : scan_(scan), builder_(journal) {}

    void Line(std::string_view line) {
        const std::uint64_t number = ++scan_.lines;
        if (number == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            line.remove_prefix(kByteOrderMark.size());
        }
        if (!parser_.Parse(line, record_)) {
            scan_.broken.Add(number);
        } else if (!builder_.Add(record_, number)) {
            scan_.outside.Add(number);
        }
    }

    // An overlong line takes a number as well, so that the numbers of later lines still match the
    // file.
    void Overlong() { scan_.broken.Add(++scan_.lines); }

    void Finish() {
        scan_.periods = builder_.Finish();
        for (const Period& period : scan_.periods) {
            // An open period has no end to compare, so it is left out.
            if (period.endedBy != EndedBy::Open && period.end < period.start) {
                scan_.setBack.Add(period.line);
            }
        }
    }

private:
    JournalScan& scan_;
    PeriodBuilder builder_;
    RecordParser parser_;
    JournalRecord record_;
};

}  // namespace

void LineList::Add(std::uint64_t line) {
    ++count;
    if (first.size() < kListedLines) {
        first.push_back(line);
    }
}

JournalScan ScanJournal(const std::string& path, std::size_t journal) {
    JournalScan scan;
    platform::SequentialFile file;
    if (!file.Open(path, &scan.error)) {
        return scan;
    }
    LineSink sink(scan, journal);
    const auto block = std::make_unique<char[]>(kReadBlockBytes);
    // The start of a line that runs on into the next block; never more than kMaxLineBytes.
    std::string carried;
    bool overlong = false;  // the current line is past kMaxLineBytes: skipped to its LF
    for (;;) {
        const std::ptrdiff_t n = file.Read(block.get(), kReadBlockBytes, &scan.error);
        if (n <= 0) {
            break;  // the end, or a read error (then in scan.error)
        }
        const char* p = block.get();
        const char* const end = p + n;
        while (p < end) {
            const auto left = static_cast<std::size_t>(end - p);
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', left));
            const std::size_t piece = lf != nullptr ? static_cast<std::size_t>(lf - p) : left;
            // The limit is tested before anything is copied, which keeps `carried` within it:
            // 1,000,000 carried bytes and a piece of 48,576 just fit, and one byte more makes the
            // line overlong.
            if (!overlong && carried.size() + piece > kMaxLineBytes) {
                overlong = true;
                carried.clear();
            }
            if (lf == nullptr) {
                if (!overlong) {
                    carried.append(p, piece);
                }
                break;
            }
            if (overlong) {
                sink.Overlong();
                overlong = false;
            } else if (carried.empty()) {
                // A line that lies wholly in the block is parsed in place, without a copy.
                sink.Line(std::string_view(p, piece));
            } else {
                carried.append(p, piece);
                sink.Line(carried);
                carried.clear();
            }
            p = lf + 1;
        }
    }
    // The last line without its LF (a record written up to its end counts in full).
    if (scan.error.empty()) {
        if (overlong) {
            sink.Overlong();
        } else if (!carried.empty()) {
            sink.Line(carried);
        }
    }
    // Also reached after a read error, so that the periods found up to it are kept; the unfinished
    // last line is then left out.
    sink.Finish();
    return scan;
}

}  // namespace vokrin_journal
