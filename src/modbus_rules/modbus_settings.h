#pragma once

// The Modbus link's configuration file, modbus.ini, read by the project's INI rules:
//
//   [Modbus]
//   Host=192.0.2.10       required: the controller's name or address
//   Port=502              1 to 65535
//   Unit=1                the unit identifier, 0 to 247 or 255
//   ScanPeriod=20         ms between the starts of two scans, 5 to 1000
//   Timeout=300           ms to connect, and to wait for each answer, 20 to 5000
//   Heartbeat=holding:N   the register the controller's watchdog watches; none when absent
//   HeartbeatPeriod=100   ms between two heartbeat writes, 20 to 1000
//   [Map]
//   NAME=TABLE:ADDRESS    TABLE coil, discrete, input or holding; ADDRESS 0 to 65535
//
// A variable without a Map key lives where DefaultAddress() puts it. Reading never connects:
// the configuration check reads the file as the link does.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modbus_rules/modbus_address.h"

namespace modbus_rules {

inline constexpr const char* kSettingsFileName = "modbus.ini";
// Names another file than kSettingsFileName in the working directory.
inline constexpr const char* kSettingsEnvironment = "VOKRIN_MODBUS_INI";

// One thing wrong with the file. A fault stops the link from starting; a warning does not.
struct SettingsFinding {
    bool fault = true;
    std::string section;  // "Modbus" or "Map"
    std::string key;      // as spelt in the file; empty when the finding is about the file
    std::string reason;
};

struct MapEntry {
    std::string name;                      // as spelt in the file
    std::optional<ModbusAddress> address;  // null when the value does not parse (a fault)
};

struct ModbusSettings {
    std::string host;
    std::uint16_t port = 502;
    std::uint8_t unit = 1;
    std::int32_t scanPeriodMs = 20;
    std::int32_t timeoutMs = 300;
    std::optional<ModbusAddress> heartbeat;  // a holding register; null: no heartbeat
    std::int32_t heartbeatPeriodMs = 100;
    std::vector<MapEntry> map;  // in the order of the file
    std::vector<SettingsFinding> findings;

    bool Usable() const;  // no finding is a fault

    // Where variable `name` lives: its Map key when it has one (null when that key's value does
    // not parse: a name whose mapping is wrong is never sent to the default address), else
    // DefaultAddress(name). Map keys match names without regard to ASCII case.
    std::optional<ModbusAddress> AddressOf(const std::string& name) const;
};

// The file name of the Modbus link's library, and whether `path` names it (by its file name, in
// any directory). The configuration check checks the settings of a library of this name, and of
// a library of any name when the settings file exists (a renamed copy of the link).
inline constexpr const char* kLibraryFileName = "libvokrin-modbus.so";
bool IsModbusLibrary(const std::string& path);

// The path of the settings file: $VOKRIN_MODBUS_INI when it is set and not empty, else
// kSettingsFileName (relative: the working directory).
std::string SettingsPath();

// Reads the file at `path`. A missing or unreadable file is a fault (the read problem is also
// handed to the INI read-problem handler). Faults: Host missing or empty; Port, Unit, ScanPeriod,
// Timeout or HeartbeatPeriod not a decimal number in its range; a Map value that does not parse;
// a Heartbeat that does not parse, is not a holding register, or is the address of a variable
// (a Map name, or a memory variable at its default address): the counter would overwrite it.
// Warnings: no Heartbeat (a lost panel could leave a command standing); two Map names on one
// address of one table, or a Map name on a memory variable's default register; a key of section
// Modbus that the link does not know (a misspelt key would silently take its default). Each finding
// names the section, the key and the reason.
ModbusSettings ReadSettings(const std::string& path);

// The heartbeat's count after `count`: 1, 2, ... 65535, then 1 again; 0 (the orderly end) is
// never counted, and after 0 the count starts at 1.
std::uint16_t NextHeartbeat(std::uint16_t count);

// "modbus.ini <PATH>: [SECTION] KEY: REASON", or without the key for a finding about the file.
std::string FindingText(const std::string& path, const SettingsFinding& finding);

}  // namespace modbus_rules
