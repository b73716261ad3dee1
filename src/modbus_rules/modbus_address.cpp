/*
 * Converts a controller location between three forms: text such as "holding:3", a table with an
 * address, and the name a plant variable has by default. ParseAddress and AddressText share one
 * word list, so text written by the second is read back by the first. DefaultAddress and
 * DefaultName share the order of MemoryVariables for the holding registers. No state is kept, and
 * text that does not parse gives null rather than an exception.
 */
#include "modbus_rules/modbus_address.h"

#include <array>

#include "ini/ini_document.h"
#include "plant_names/plant_names.h"
#include "text/ascii.h"

namespace modbus_rules {
namespace {

// Indexed by the numeric value of ModbusTable: TableWord casts the table to an index and
// ParseAddress casts an index back, so the words must stay in the order of the enumerators.
constexpr std::array<const char*, kTableCount> kWords = {"coil", "discrete", "input", "holding"};

// A decimal number 0 to 65535 made of digits only (leading zeros allowed).
std::optional<std::uint16_t> ParseNumber(std::string_view digits) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value is at most 65535 before the next multiplication
        // and cannot overflow 32 bits. "65536" reaches 6553, then 65536, and is refused; "00012"
        // gives 12.
        if (value > 65535) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

bool HasPrefix(std::string_view name, std::string_view prefix) {
    return name.substr(0, prefix.size()) == prefix;
}

}  // namespace

const char* TableWord(ModbusTable table) {
    return kWords[static_cast<std::size_t>(table)];
}

bool Writable(ModbusTable table) {
    return table == ModbusTable::Coil || table == ModbusTable::HoldingRegister;
}

std::string AddressText(const ModbusAddress& address) {
    return std::string(TableWord(address.table)) + ":" + std::to_string(address.address);
}

std::optional<ModbusAddress> ParseAddress(std::string_view text, std::string* reason) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        *reason = "not TABLE:ADDRESS (TABLE one of coil, discrete, input, holding)";
        return std::nullopt;
    }
    const std::string_view word = vokrin_text::TrimBlanks(text.substr(0, colon));
    std::optional<ModbusTable> table;
    for (std::size_t t = 0; t < kWords.size(); ++t) {
        if (vokrin_ini::SameName(word, kWords[t])) {
            table = static_cast<ModbusTable>(t);
        }
    }
    if (!table) {
        *reason =
            "unknown table \"" + std::string(word) + "\" (one of coil, discrete, input, holding)";
        return std::nullopt;
    }
    // Everything after the first colon must be the number: "coil:" leaves no digits and "coil:1:2"
    // leaves "1:2", and ParseNumber refuses both.
    const std::optional<std::uint16_t> address =
        ParseNumber(vokrin_text::TrimBlanks(text.substr(colon + 1)));
    if (!address) {
        *reason = "the address is not a decimal number from 0 to 65535";
        return std::nullopt;
    }
    return ModbusAddress{*table, *address};
}

// The memory variables at holding registers 0 to 3, in that order.
std::array<std::string_view, 4> MemoryVariables() {
    namespace names = plant_names;
    return {names::VO_CompName, names::VO_BinName, names::VO_SiloName, names::OPERATIONNAME};
}

std::optional<std::string> DefaultName(const ModbusAddress& address) {
    namespace names = plant_names;
    switch (address.table) {
        case ModbusTable::DiscreteInput:
            return names::BinaryInputName(address.address);
        case ModbusTable::Coil:
            return names::BinaryOutputName(address.address);
        case ModbusTable::InputRegister:
            return names::AnalogInputName(address.address);
        case ModbusTable::HoldingRegister:
            break;
    }
    // A holding register's address is its index in this list, so register 1 gives the second name
    // and register 4 gives null.
    const auto memory = MemoryVariables();
    if (address.address < memory.size()) {
        return std::string(memory[address.address]);
    }
    return std::nullopt;
}

std::optional<ModbusAddress> DefaultAddress(std::string_view name) {
    namespace names = plant_names;
    const struct {
        std::string_view prefix;
        ModbusTable table;
    } signals[] = {
        {names::BINARY_INPUT_PREFIX, ModbusTable::DiscreteInput},
        {names::BINARY_OUTPUT_PREFIX, ModbusTable::Coil},
        {names::ANALOG_INPUT_PREFIX, ModbusTable::InputRegister},
    };
    for (const auto& s : signals) {
        // A matching prefix settles the answer: "DI_007" is discrete input 7, while "DI_x" gives
        // null without being compared with the memory variables. Case counts here and for the
        // memory names below.
        if (HasPrefix(name, s.prefix)) {
            const auto number = ParseNumber(name.substr(s.prefix.size()));
            return number ? std::optional(ModbusAddress{s.table, *number}) : std::nullopt;
        }
    }
    const auto memory = MemoryVariables();
    for (std::size_t i = 0; i < memory.size(); ++i) {
        if (name == memory[i]) {
            return ModbusAddress{ModbusTable::HoldingRegister, static_cast<std::uint16_t>(i)};
        }
    }
    return std::nullopt;
}

// The position in this list is the index CommandVariableIndex returns, so reordering it changes
// what that index means to callers.
const char* const kCommandVariables[kCommandVariableCount] = {
    plant_names::VO_CompName, plant_names::VO_BinName, plant_names::VO_SiloName};

int CommandVariableIndex(std::string_view name) {
    for (std::size_t i = 0; i < kCommandVariableCount; ++i) {
        if (vokrin_ini::SameName(name, kCommandVariables[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool IsSixteenBit(std::string_view name) {
    return HasPrefix(name, plant_names::ANALOG_INPUT_PREFIX);
}

}  // namespace modbus_rules
