#pragma once

// Where a plant variable lives in a Modbus controller: one of the four tables and an address in
// it, counted from 0 as it is sent in a request. No libmodbus, no operating system: the check
// and the simulator use these rules as the link does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace modbus_rules {

enum class ModbusTable : std::uint8_t {
    Coil,             // read and written bit by bit
    DiscreteInput,    // read-only bits
    InputRegister,    // read-only 16-bit registers
    HoldingRegister,  // read and written 16-bit registers
};
inline constexpr int kTableCount = 4;

struct ModbusAddress {
    ModbusTable table = ModbusTable::HoldingRegister;
    std::uint16_t address = 0;
    friend bool operator==(const ModbusAddress&, const ModbusAddress&) = default;
};

// "coil", "discrete", "input", "holding": the words of a `Map` value.
const char* TableWord(ModbusTable table);
// Whether the controller accepts writes to the table (coils and holding registers).
bool Writable(ModbusTable table);
// "holding:3".
std::string AddressText(const ModbusAddress& address);

// A `Map` value: a table word, ":" and a decimal address 0 to 65535, blanks around either part
// allowed, words in any ASCII case. Null when it does not parse, with the reason in `*reason`.
std::optional<ModbusAddress> ParseAddress(std::string_view text, std::string* reason);

// Where a variable without a `Map` key lives, by its name: "DI_n" is discrete input n, "DO_n"
// coil n, "AI_n" input register n (n decimal, leading zeros allowed, 0 to 65535), and
// "M_Component", "M_Bin", "M_Silo", "G_Operation" holding registers 0 to 3. Null for any other
// name.
std::optional<ModbusAddress> DefaultAddress(std::string_view name);

// The inverse: the name the base file's numbering puts at `address` ("DI_005", "DO_012", "AI_07",
// or a memory variable for holding registers 0 to 3), in the spelling the panel resolves; null
// for any other holding register.
std::optional<std::string> DefaultName(const ModbusAddress& address);

// The command's variables, which the panel writes one command at a time: M_Component, M_Bin
// and M_Silo, in the order of a command write.
inline constexpr std::size_t kCommandVariableCount = 3;
extern const char* const kCommandVariables[kCommandVariableCount];
// The index of `name` among kCommandVariables (names matched as INI keys match), or -1.
int CommandVariableIndex(std::string_view name);

// How a variable's value is carried, by its name as the panel's buffers are sized: analog
// inputs ("AI_...") as a 16-bit signed value, every other variable as one unsigned byte.
bool IsSixteenBit(std::string_view name);

}  // namespace modbus_rules
