#pragma once

// The argument rules the commands of `vokrin-plant` share, whether they work on the built-in bus
// or through a plant library.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/plant/plant_bus.h"

namespace vokrin_plant {

// A decimal integer that fits 64 bits: an optional "+" or "-", then digits and nothing else.
std::optional<std::int64_t> ParseDecimal(const std::string& text);

// A TCP port, 1 to 65535, in decimal.
std::optional<int> ParsePort(const std::string& text);

// Seconds as digits with at most one decimal point ("5", "0.5"); no sign, exponent or blanks.
std::optional<double> ParseSeconds(const std::string& text);

// Why `name` is no valid variable name (PlantBus::IsValidVariableName), as one line.
std::string NameError(const std::string& name);

// The values a variable of `width` holds, as a message names them: "0..255", "-32768..32767".
std::string RangeText(platform::VariableWidth width);

}  // namespace vokrin_plant
