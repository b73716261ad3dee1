#include <cstdio>
#include <mutex>

#include "platform/os/file_io.h"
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
    const std::lock_guard<std::mutex> guard(g_logLock);
    std::string line = std::to_string(Chyba.load(std::memory_order_relaxed));
    line += "  ";
    line += Cas();
    line += S;
    line += "\r\n";
    if (!platform::AppendToFile(LogFileName, line)) {
        Chyba.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace vokrin_mem_u
