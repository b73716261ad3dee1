#include <cstdio>
#include <mutex>

#include "platform/os/file_io.h"
#include "vokrin_mem_u/decisions.h"
#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

// Serialises log lines across threads; Chyba changes only under it.
std::mutex g_logLock;

}  // namespace

std::string FormatCas(const platform::LocalTimeOfDay& time) {
    char text[32];
    (void)std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d - ", time.hour, time.minute,
                        time.second, time.millisecond);
    return text;
}

std::string Cas() {
    return FormatCas(platform::LocalTimeNow());
}

void LogWrite(std::string_view S) {
    if (Checking()) {
        return;  // a configuration check writes no log
    }
    const std::lock_guard<std::mutex> guard(g_logLock);
    if (LogFileName.empty()) {
        return;  // no log was set up: a tool that shares this unit, not the panel
    }
    std::string line = std::to_string(Chyba.load(std::memory_order_relaxed));
    line += "  ";
    line += Cas();
    line += S;
    line += "\r\n";
    std::string error;
    if (!platform::AppendLine(LogFileName, line, &error)) {
        Chyba.fetch_add(1, std::memory_order_relaxed);
        // A line the log cannot take (a full disk, a log that is not a file) is not lost
        // silently: it goes to standard error, where a service manager keeps it.
        (void)std::fprintf(stderr, "vokrin: log %s not written (%s): %.*s\n", LogFileName.c_str(),
                           error.c_str(), static_cast<int>(S.size()), S.data());
    }
}

}  // namespace vokrin_mem_u
