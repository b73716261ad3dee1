#include "vokrin_mem_u/modbus_check.h"

#include <filesystem>
#include <system_error>

#include "platform/os/file_io.h"
#include "vokrin_mem_u/plant_paths.h"
#include "vokrin_modbus/modbus_settings.h"

namespace vokrin_mem_u {

void CheckModbusSettings(Decisions& decisions, const std::string& library) {
    const std::string path = ExpandPath(vokrin_modbus::SettingsPath());
    std::error_code ec;
    const bool settingsThere = std::filesystem::exists(platform::NativePath(path), ec);
    if (!vokrin_modbus::IsModbusLibrary(library) && !settingsThere) {
        return;
    }
    const vokrin_modbus::ModbusSettings settings = vokrin_modbus::ReadSettings(path);
    for (const vokrin_modbus::SettingsFinding& f : settings.findings) {
        decisions.Report(path, f.section, f.key, f.reason,
                         f.fault ? Finding::Severity::Fault : Finding::Severity::Warning);
    }
    if (settings.Usable()) {
        decisions.Report(
            path, "Modbus", "Host",
            "the Modbus link reaches " + settings.host + ":" + std::to_string(settings.port) +
                ", unit " + std::to_string(settings.unit) +
                (settings.heartbeat
                     ? ", heartbeat " + vokrin_modbus::AddressText(*settings.heartbeat) +
                           " every " + std::to_string(settings.heartbeatPeriodMs) + " ms"
                     : std::string()),
            Finding::Severity::Fine);
    }
}

}  // namespace vokrin_mem_u
