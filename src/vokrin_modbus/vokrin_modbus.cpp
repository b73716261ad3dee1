// The exported functions of libvokrin-modbus.so (vokrin_modbus.h) over one ModbusLink.

#include "vokrin_modbus/vokrin_modbus.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modbus_rules/modbus_settings.h"
#include "vokrin_modbus/modbus_link.h"

namespace {

using vokrin_modbus::ModbusLink;

// Open and close are serialised by g_lock; every other call only loads g_open. Every link is
// kept in g_links until the process ends, and never destroyed, not even then (the vector is
// never freed): a call that overlapped the close, or a scan thread that the close had to leave
// inside a request, still finds it in memory, also while the process runs its exit handlers
// (the library itself is never unmapped: it is linked with -z nodelete).
std::mutex g_lock;
std::atomic<ModbusLink*> g_open{nullptr};
auto* const g_links = new std::vector<std::unique_ptr<ModbusLink>>;  // guarded by g_lock
// Guarded by g_lock: why LibShOpen failed, or why the last LibShClose did not end in order.
std::string g_openProblem;

}  // namespace

int32_t LibShOpen(void) {
    const std::lock_guard<std::mutex> guard(g_lock);
    if (g_open.load() != nullptr) {
        return 0;
    }
    const std::string path = modbus_rules::SettingsPath();
    modbus_rules::ModbusSettings settings = modbus_rules::ReadSettings(path);
    g_openProblem.clear();
    for (const modbus_rules::SettingsFinding& finding : settings.findings) {
        if (finding.fault) {
            g_openProblem = modbus_rules::FindingText(path, finding);
            return kModbusNotOpen;
        }
    }
    auto link = std::make_unique<ModbusLink>(std::move(settings));
    const int32_t result = link->Start();
    if (result == kModbusNotOpen) {
        std::string cause;
        link->Live(&cause);
        g_openProblem = cause;
        link->Stop();
        g_links->push_back(std::move(link));
        return result;
    }
    g_open.store(link.get());
    g_links->push_back(std::move(link));  // owned here from now on; g_open points into it
    return result;
}

int32_t LibShClose(void) {
    const std::lock_guard<std::mutex> guard(g_lock);
    ModbusLink* link = g_open.exchange(nullptr);
    if (link == nullptr) {
        return kModbusNotOpen;
    }
    const bool ended = link->Stop();
    g_openProblem = link->CloseNote();
    if (!ended) {
        return 1;
    }
    return g_openProblem.empty() ? 0 : 2;
}

int32_t MemShGetIdentVarName(const char* name) {
    ModbusLink* link = g_open.load();
    return link != nullptr ? link->Resolve(name) : kModbusNotOpen;
}

int32_t IORShGetIdentVarName(const char* name) {
    return MemShGetIdentVarName(name);
}

int32_t MemShReadVar(int32_t ident, void* buffer) {
    const ModbusLink* link = g_open.load();
    return link != nullptr ? link->Read(ident, buffer) : kModbusNotOpen;
}

int32_t IORShReadVar(int32_t ident, void* buffer) {
    return MemShReadVar(ident, buffer);
}

int32_t MemShWriteVar(int32_t ident, void* buffer) {
    ModbusLink* link = g_open.load();
    return link != nullptr ? link->Write(ident, buffer) : kModbusNotOpen;
}

int32_t VokrinLinkState(char* cause, int32_t size) {
    std::string why;
    int32_t state = kModbusNotOpen;
    if (const ModbusLink* link = g_open.load()) {
        state = link->Live(&why) ? 1 : 0;
    } else {
        const std::lock_guard<std::mutex> guard(g_lock);
        why = g_openProblem.empty() ? "the link is not open" : g_openProblem;
    }
    if (cause != nullptr && size > 0) {
        const std::size_t n = std::min(why.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(cause, why.data(), n);
        cause[n] = '\0';
    }
    return state;
}

int32_t VokrinPanelAlive(void) {
    ModbusLink* link = g_open.load();
    return link != nullptr ? link->ConfirmAlive() : kModbusNotOpen;
}
