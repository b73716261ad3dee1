/*
 * Decides whether the Modbus settings concern this plant library, reads them and passes each
 * finding on to the check's decisions. Usable settings add one more report, of severity Fine, that
 * tells the operator where the link would connect.
 */
#include "vokrin_mem_u/modbus_check.h"

#include <filesystem>
#include <system_error>

#include "platform/os/file_io.h"
#include "vokrin_mem_u/plant_paths.h"
#include "modbus_rules/modbus_settings.h"

namespace vokrin_mem_u {

void CheckModbusSettings(Decisions& decisions, const std::string& library) {
    const std::string path = ExpandPath(modbus_rules::SettingsPath());
    std::error_code ec;
    const bool settingsThere = std::filesystem::exists(platform::NativePath(path), ec);
    // Either sign is enough: the library's name or an existing settings file. Only when both are
    // absent does the check say nothing.
    if (!modbus_rules::IsModbusLibrary(library) && !settingsThere) {
        return;
    }
    const modbus_rules::ModbusSettings settings = modbus_rules::ReadSettings(path);
    for (const modbus_rules::SettingsFinding& f : settings.findings) {
        decisions.Report(path, f.section, f.key, f.reason,
                         f.fault ? Finding::Severity::Fault : Finding::Severity::Warning);
    }
    // Warnings may stand beside this report. The heartbeat part appears only when a heartbeat
    // address is set.
    if (settings.Usable()) {
        decisions.Report(
            path, "Modbus", "Host",
            "the Modbus link reaches " + settings.host + ":" + std::to_string(settings.port) +
                ", unit " + std::to_string(settings.unit) +
                (settings.heartbeat
                     ? ", heartbeat " + modbus_rules::AddressText(*settings.heartbeat) +
                           " every " + std::to_string(settings.heartbeatPeriodMs) + " ms"
                     : std::string()),
            Finding::Severity::Fine);
    }
}

}  // namespace vokrin_mem_u
