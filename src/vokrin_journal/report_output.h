#pragma once

// Where a report goes: a C stream, written in large pieces as the report is made (so a long
// report never sits whole in memory), or a string kept in memory when there is no stream.

#include <cstdio>
#include <string>
#include <string_view>

namespace vokrin_journal {

class ReportOutput {
public:
    // `file` nullptr: keep everything in memory (Text()).
    explicit ReportOutput(std::FILE* file = nullptr) : file_(file) {}
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;

    // The buffer to append to; Flush when a piece is complete.
    std::string& Buffer() { return buffer_; }
    ReportOutput& operator<<(std::string_view text) {
        buffer_ += text;
        return *this;
    }
    // Hands the buffer over to the stream once it has grown large.
    void Flush() {
        if (buffer_.size() >= kPieceBytes) {
            Write();
        }
    }
    // Writes out what is left and flushes the stream; false when any write failed.
    bool Finish();

    const std::string& Text() const { return buffer_; }

private:
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    void Write();

    std::FILE* file_;
    std::string buffer_;
    bool failed_ = false;
};

}  // namespace vokrin_journal
