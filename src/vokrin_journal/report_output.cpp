/*
 * Passes gathered text to the stream and remembers a failed write until Finish reports it; without
 * a stream the text stays in the buffer.
 */
#include "vokrin_journal/report_output.h"

namespace vokrin_journal {

void ReportOutput::Write() {
    if (file_ == nullptr) {
        return;
    }
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
        failed_ = true;
    }
    buffer_.clear();
}

bool ReportOutput::Finish() {
    Write();
    if (file_ != nullptr && (std::fflush(file_) != 0 || std::ferror(file_) != 0)) {
        failed_ = true;
    }
    return !failed_;
}

}  // namespace vokrin_journal
