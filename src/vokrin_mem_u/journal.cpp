/*
 * Makes the journal's time stamps and appends its records. One lock covers each append, so records
 * from several threads go in one after another. A failed append is passed to LogWrite after the
 * lock is released, and the caller is not told.
 */
#include <mutex>

#include "platform/os/file_io.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

std::mutex g_journalLock;

}  // namespace

std::int64_t TimeStampFrom(std::chrono::system_clock::time_point time) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // Round half up to whole seconds; floor division keeps times before 1970 right too.
    const std::int64_t shifted = ms + 500;
    // 1499 ms gives 1 and 1500 ms gives 2; -1500 ms gives -1 and -1501 ms gives -2.
    return shifted >= 0 ? shifted / 1000 : -((-shifted + 999) / 1000);
}

std::string TimeStampStr() {
    return std::to_string(TimeStampFrom(std::chrono::system_clock::now()));
}

void EventWrite(std::string_view S) {
    std::string error;
    bool written = false;
    {
        const std::lock_guard<std::mutex> guard(g_journalLock);
        std::string line(S);
        line += "\r\n";
        written = platform::AppendLine(EventsFileName, line, &error);
    }
    if (!written) {
        LogWrite("WARNING: event journal <" + EventsFileName + "> not written (" + error +
                 "): " + std::string(S));
    }
}

}  // namespace vokrin_mem_u
