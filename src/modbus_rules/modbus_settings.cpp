/*
 * Reads the link's settings from an INI file and collects what is wrong or doubtful as findings,
 * so that one run reports several problems. ReadSettings takes the [Modbus] values, builds the map
 * from [Map], checks the entries against each other and against the default addresses, and reads
 * the heartbeat last. A refused number leaves its default in place, so the settings alone do not
 * show that something failed: Usable() does, being false as soon as one finding is a fault.
 * AddressOf() answers from the map first and from the default address otherwise.
 */
#include "modbus_rules/modbus_settings.h"

#include <charconv>
#include <limits>
#include <map>

#include "ini/ini_document.h"
#include "ini/ini_file.h"
#include "plant_names/plant_names.h"
#include "platform/os/process.h"

namespace modbus_rules {
namespace {

constexpr const char* kSection = "Modbus";
constexpr const char* kMapSection = "Map";

// The range of a numeric [Modbus] key; both ends are allowed values.
struct Limits {
    const char* key;
    std::int32_t low;
    std::int32_t high;
    const char* unit;  // appended to the range in a finding ("ms"), or ""
};
constexpr Limits kPort = {"Port", 1, 65535, ""};
constexpr Limits kUnit = {"Unit", 0, 255, ""};
// These units lie inside the range of kUnit, because 255 above them is allowed; ReadSettings
// therefore refuses them in a separate step.
constexpr int kFirstReservedUnit = 248;
constexpr int kLastReservedUnit = 254;
constexpr Limits kScanPeriod = {"ScanPeriod", 5, 1000, " ms"};
constexpr Limits kTimeout = {"Timeout", 20, 5000, " ms"};
constexpr Limits kHeartbeatPeriod = {"HeartbeatPeriod", 20, 1000, " ms"};
constexpr const char* kHost = "Host";
constexpr const char* kHeartbeat = "Heartbeat";
// The memory variables that live in holding registers by default (DefaultAddress).
constexpr const char* kHoldingDefaults[] = {plant_names::VO_CompName, plant_names::VO_BinName,
                                            plant_names::VO_SiloName, plant_names::OPERATIONNAME};

// The value of `limits.key` when present, in range and decimal; else `def`, with a fault.
std::int32_t ReadLimited(const vokrin_ini::IniFile& file, const Limits& limits, std::int32_t def,
                         std::vector<SettingsFinding>* findings) {
    // Asking for the key first tells a missing key, which quietly takes the default, from an empty
    // value, which is a fault.
    const std::optional<std::string> text =
        file.KeyExists(kSection, limits.key)
            ? std::optional(file.ReadString(kSection, limits.key, ""))
            : std::nullopt;
    if (!text) {
        return def;
    }
    std::int64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // The whole text must be consumed: "20ms" stops at the "m" and is refused, as are an empty
    // value and a leading "+". A number too large for 32 bits is still compared correctly in 64
    // bits, and one too large for those sets the error.
    if (error != std::errc() || stop != end || value < limits.low || value > limits.high) {
        findings->push_back({true, kSection, limits.key,
                             "\"" + *text + "\" is not a whole number from " +
                                 std::to_string(limits.low) + " to " + std::to_string(limits.high) +
                                 limits.unit});
        return def;
    }
    return static_cast<std::int32_t>(value);
}

// Heartbeat: the register, which no variable may share (Map names and the memory variables at
// their default addresses); a missing key is a warning.
void ReadHeartbeat(const vokrin_ini::IniFile& file, ModbusSettings* settings) {
    std::vector<SettingsFinding>& findings = settings->findings;
    if (!file.KeyExists(kSection, kHeartbeat)) {
        // Without the section, ReadSettings has already reported a fault that covers this key, so
        // no warning is added.
        if (file.SectionExists(kSection)) {
            findings.push_back(
                {false, kSection, kHeartbeat,
                 "missing: a panel that is killed, frozen or cut off can leave a command standing "
                 "in the controller; name a holding register the controller's watchdog watches"});
        }
        return;
    }
    const std::string value = file.ReadString(kSection, kHeartbeat, "");
    std::string reason;
    const std::optional<ModbusAddress> address = ParseAddress(value, &reason);
    if (!address) {
        findings.push_back({true, kSection, kHeartbeat, "\"" + value + "\": " + reason});
        return;
    }
    if (address->table != ModbusTable::HoldingRegister) {
        findings.push_back({true, kSection, kHeartbeat,
                            "\"" + value + "\": the heartbeat is written to a holding register"});
        return;
    }
    // The names whose addresses the heartbeat must avoid. The memory variables are added because
    // they occupy registers even when [Map] does not mention them; a name listed twice does no
    // harm, as the first clash ends the search.
    std::vector<std::string> names;
    for (const MapEntry& entry : settings->map) {
        names.push_back(entry.name);
    }
    for (const char* name : kHoldingDefaults) {
        names.emplace_back(name);
    }
    for (const std::string& name : names) {
        // AddressOf follows a variable that [Map] has moved: with M_Bin mapped to holding:10, its
        // default holding:1 is free for the heartbeat. An entry that did not parse has a null
        // address, which never equals the parsed one here.
        if (settings->AddressOf(name) == address) {
            findings.push_back({true, kSection, kHeartbeat,
                                AddressText(*address) + " is also " + name +
                                    "'s address: the counter would overwrite it"});
            return;
        }
    }
    // Assigned only after all checks have passed, so a refused heartbeat leaves the field as it
    // was.
    settings->heartbeat = address;
}

}  // namespace

bool ModbusSettings::Usable() const {
    for (const SettingsFinding& f : findings) {
        if (f.fault) {
            return false;
        }
    }
    return true;
}

std::optional<ModbusAddress> ModbusSettings::AddressOf(const std::string& name) const {
    for (const MapEntry& entry : map) {
        // A matching entry decides even when its address is null: a variable with an unreadable
        // Map value has no address, rather than silently going to its default one.
        if (vokrin_ini::SameName(entry.name, name)) {
            return entry.address;
        }
    }
    return DefaultAddress(name);
}

bool IsModbusLibrary(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // Only the part after the last slash or backslash is compared, so the directory does not
    // matter; a path without either is compared whole.
    return path.substr(slash == std::string::npos ? 0 : slash + 1) == kLibraryFileName;
}

std::string SettingsPath() {
    const std::optional<std::string> named = platform::EnvironmentVariable(kSettingsEnvironment);
    // A variable that is set but empty counts as not set.
    return named && !named->empty() ? *named : std::string(kSettingsFileName);
}

ModbusSettings ReadSettings(const std::string& path) {
    ModbusSettings settings;
    std::vector<SettingsFinding>& findings = settings.findings;
    const vokrin_ini::IniFile file(path);
    // IniFile treats a missing or unreadable file as empty, which would show up here as a missing
    // section; returning early reports the real cause as the single fault.
    if (file.Missing() || !file.ReadProblem().empty()) {
        findings.push_back(
            {true, "", "", file.Missing() ? "the file does not exist" : file.ReadProblem()});
        return settings;
    }
    // Reading goes on after this fault: the [Modbus] keys take their defaults and [Map] is still
    // checked.
    if (!file.SectionExists(kSection)) {
        findings.push_back({true, kSection, "", "the section is missing; it names the controller"});
    }

    settings.host = file.ReadString(kSection, kHost, "");
    // The section is tested again so that its absence is not reported a second time as a missing
    // host.
    if (settings.host.empty() && file.SectionExists(kSection)) {
        findings.push_back({true, kSection, kHost, "missing or empty; it names the controller"});
    }
    // The narrowing casts here and for the unit lose nothing: ReadLimited returns either a number
    // within the key's range or the default, which came from the same field.
    settings.port = static_cast<std::uint16_t>(ReadLimited(file, kPort, settings.port, &findings));
    settings.unit = static_cast<std::uint8_t>(ReadLimited(file, kUnit, settings.unit, &findings));
    if (settings.unit >= kFirstReservedUnit && settings.unit <= kLastReservedUnit) {
        findings.push_back({true, kSection, kUnit.key,
                            std::to_string(settings.unit) +
                                " is reserved by the protocol; a unit is 0 to 247, or 255"});
    }
    settings.scanPeriodMs = ReadLimited(file, kScanPeriod, settings.scanPeriodMs, &findings);
    settings.timeoutMs = ReadLimited(file, kTimeout, settings.timeoutMs, &findings);
    settings.heartbeatPeriodMs =
        ReadLimited(file, kHeartbeatPeriod, settings.heartbeatPeriodMs, &findings);
    // A misspelt key would otherwise just leave its default in force without a word. A new key of
    // the link must be added to this test too, or it is reported as unknown.
    for (const std::string& key : file.KeyNames(kSection)) {
        bool known = vokrin_ini::SameName(key, kHost) || vokrin_ini::SameName(key, kHeartbeat);
        for (const Limits* limits : {&kPort, &kUnit, &kScanPeriod, &kTimeout, &kHeartbeatPeriod}) {
            known = known || vokrin_ini::SameName(key, limits->key);
        }
        if (!known) {
            findings.push_back({false, kSection, key,
                                "not a key of the link (Host, Port, Unit, ScanPeriod, Timeout, "
                                "Heartbeat, HeartbeatPeriod)"});
        }
    }

    // Each address of each table with the first name mapped onto it.
    std::map<std::pair<int, std::uint16_t>, std::string> taken;
    // KeyNames lists a repeated name once, so the map gets one entry for each name, in the order
    // of the text.
    for (const std::string& name : file.KeyNames(kMapSection)) {
        std::string reason;
        const std::string value = file.ReadString(kMapSection, name, "");
        // An entry that does not parse is still stored, with a null address, because AddressOf
        // relies on finding it.
        MapEntry entry{name, ParseAddress(value, &reason)};
        if (!entry.address) {
            findings.push_back({true, kMapSection, name, "\"" + value + "\": " + reason});
        } else {
            const auto slot =
                std::make_pair(static_cast<int>(entry.address->table), entry.address->address);
            // emplace keeps the name already there, so with A, B and C all on coil:1, B and C are
            // each reported as sharing A's address. The table is part of the slot: coil:5 and
            // holding:5 do not clash.
            const auto [first, inserted] = taken.emplace(slot, name);
            if (!inserted) {
                findings.push_back(
                    {false, kMapSection, name,
                     AddressText(*entry.address) + " is also " + first->second + "'s address"});
            }
        }
        settings.map.push_back(std::move(entry));
    }
    // The memory variables carry numbers: the command's three are written (0 to 255), and
    // G_Operation is read for a value above 1. A bit holds neither, and a write to an input
    // table is refused, so that every command would fail.
    for (const MapEntry& entry : settings.map) {
        if (!entry.address) {
            continue;
        }
        const ModbusTable table = entry.address->table;
        const bool operation = vokrin_ini::SameName(entry.name, plant_names::OPERATIONNAME);
        // An input register is refused here but accepted for the operation variable below, since
        // the commands are written and that variable is only read.
        if (CommandVariableIndex(entry.name) >= 0 && table != ModbusTable::HoldingRegister) {
            findings.push_back({true, kMapSection, entry.name,
                                AddressText(*entry.address) +
                                    ": the panel writes its commands (0 to 255) into " +
                                    entry.name + "; only a holding register holds them"});
        } else if (operation && table != ModbusTable::HoldingRegister &&
                   table != ModbusTable::InputRegister) {
            findings.push_back({true, kMapSection, entry.name,
                                AddressText(*entry.address) +
                                    ": manual operation is a value above 1 in " + entry.name +
                                    "; only a register (input or holding) holds it"});
        }
    }
    // A Map name on a memory variable's default register: writing one would change the other.
    for (const MapEntry& entry : settings.map) {
        for (const char* name : kHoldingDefaults) {
            // Three conditions: the entry is not the variable itself, the variable still lives at
            // its default, and the entry sits on that register. An entry X on holding:1 is
            // reported against M_Bin, but not when [Map] places M_Bin at holding:10.
            if (entry.address && !vokrin_ini::SameName(entry.name, name) &&
                settings.AddressOf(name) == DefaultAddress(name) &&
                entry.address == DefaultAddress(name)) {
                findings.push_back({false, kMapSection, entry.name,
                                    AddressText(*entry.address) + " is also " + name +
                                        "'s address (its default)"});
            }
        }
    }
    // Must follow the map's completion, as the heartbeat's register is compared with the address
    // of each mapped name.
    ReadHeartbeat(file, &settings);
    return settings;
}

// Counts from 1 to 65535 and then returns to 1, so 0 does not come up again once counting has
// begun; plain 16-bit addition would wrap 65535 to 0.
std::uint16_t NextHeartbeat(std::uint16_t count) {
    return count == std::numeric_limits<std::uint16_t>::max()
               ? 1
               : static_cast<std::uint16_t>(count + 1);
}

// Empty parts are left out: a finding on the port reads "[Modbus] Port: " and the reason after the
// path, while one about the whole file has the reason straight after the path.
std::string FindingText(const std::string& path, const SettingsFinding& finding) {
    std::string text = std::string(kSettingsFileName) + " <" + path + ">: ";
    if (!finding.section.empty()) {
        text += "[" + finding.section + "] ";
    }
    if (!finding.key.empty()) {
        text += finding.key + ": ";
    }
    return text + finding.reason;
}

}  // namespace modbus_rules
