#include <mutex>
#include <thread>

#include "vokrin_mem_u/vokrin_mem_u.h"

namespace vokrin_mem_u {
namespace {

constexpr int kStatusAttempts = 6;
constexpr auto kStatusSettle = std::chrono::milliseconds(15);

std::mutex g_statusLock;

}  // namespace

void WriteStatus(std::int32_t Stat, std::string_view StatText) {
    const std::lock_guard<std::mutex> guard(g_statusLock);
    std::int32_t statusRead = 0;
    std::string textRead = "StatusFile not found";
    std::string storeError;
    if (StatusFileReady.load()) {
        for (int attempt = 0; attempt < kStatusAttempts; ++attempt) {
            vokrin_ini::IniFile StatusFile(StatusFileName);
            StatusFile.WriteInteger("General", "Status", Stat);
            StatusFile.WriteString("General", "StatusText", StatText);
            storeError.clear();
            StatusFile.UpdateFile(&storeError);
            std::this_thread::sleep_for(kStatusSettle);
            const vokrin_ini::IniFile readBack(StatusFileName);
            statusRead = readBack.ReadInteger("General", "Status", 0);
            textRead = readBack.ReadString("General", "StatusText", "");
            if (statusRead == Stat) {
                break;
            }
        }
    }
    LogWrite("WriteStatus = " + std::to_string(statusRead));
    LogWrite("WriteStatusText = " + textRead);
    // The retries compare the code only; a store that failed is reported even when the code
    // read back happens to match (the file already held it).
    if (!storeError.empty()) {
        LogWrite("WARNING: status file <" + StatusFileName + "> not written: " + storeError);
    }
}

}  // namespace vokrin_mem_u
