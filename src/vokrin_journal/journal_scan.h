#pragma once

// Reading one journal file into its periods, in one pass over the file in large blocks: memory
// grows with the periods found, not with the lines read.
//
// Lines end with LF (a CR before it belongs to the line and reads as whitespace); the last line
// may lack its LF. A line of more than kMaxLineBytes bytes (its LF not counted) is broken,
// whatever it holds, and is skipped without being kept in memory. A UTF-8 byte order mark
// before the first line is ignored. Every line that is not a record (journal_record.h), a blank
// one included, counts as broken.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vokrin_journal/period.h"

namespace vokrin_journal {

// The longest line that can be a record, in bytes: 1 MiB. The panel's longest record, a reason
// with a note of 1,000 characters that are all control characters (each escaped as six bytes,
// \u001b), is about 6 KB; builds whose note field took 32,767 characters wrote up to about
// 197 KB (196,684 bytes for a note of escape characters, 65,616 for one of "Č"). Every one of
// them is read; what is longer was not written by the panel.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// The scan reads the file in blocks of this many bytes; a line that crosses from one block into
// the next is carried over whole (up to kMaxLineBytes).
inline constexpr std::size_t kReadBlockBytes = std::size_t{1} << 20;

// How many line numbers of each kind a scan keeps for the report; the rest are only counted.
inline constexpr std::size_t kListedLines = 20;

// Line numbers of a kind: all counted, the first kListedLines kept.
struct LineList {
    std::uint64_t count = 0;
    std::vector<std::uint64_t> first;

    void Add(std::uint64_t line);
};

struct JournalScan {
    std::vector<Period> periods;
    std::uint64_t lines = 0;  // lines read
    LineList broken;          // lines that are not records
    LineList outside;         // records that belong to no period (ignored)
    // Periods that end before they start (the station's clock was set back inside them): the
    // lines of their "unhide" records. They are reported with no duration.
    LineList setBack;
    // Empty when the file was read to its end; otherwise one line saying why it could not be
    // read ("file not found", "not a regular file", "cannot read: ..."). What was read before a
    // read error is kept.
    std::string error;
};

// Reads the journal at `path`, the `journal`-th of those given (its periods carry the index).
// Only a regular file is read: a directory, FIFO or device is refused without being opened
// for reading, so that nothing blocks.
JournalScan ScanJournal(const std::string& path, std::size_t journal = 0);

}  // namespace vokrin_journal
