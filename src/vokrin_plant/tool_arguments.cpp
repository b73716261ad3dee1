/*
 * Turns command-line text into numbers and puts into words why a variable name is refused. The
 * parsers return nothing unless the whole text fits their form, so a caller never gets the value
 * of a mere prefix. ParsePort builds on ParseDecimal, and NameError quotes through Printable,
 * which keeps its message on one line. Nothing here holds state.
 */
#include "vokrin_plant/tool_arguments.h"

#include <charconv>
#include <string_view>

namespace vokrin_plant {
namespace {

using platform::PlantBus;

// `text` as it can be shown inside one line of a message: bytes other than printable ASCII
// and the blank as \xNN.
std::string Printable(std::string_view text) {
    // An escaped byte becomes four characters, the high half of the byte first: a line feed (0x0a)
    // is shown as \x0a.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xe4 would be negative and index kHex out of its
        // range.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f) {
            shown.push_back(c);
        } else {
            shown += "\\x";
            shown.push_back(kHex[u >> 4]);
            shown.push_back(kHex[u & 0xf]);
        }
    }
    return shown;
}

}  // namespace

std::optional<std::int64_t> ParseDecimal(const std::string& text) {
    std::string_view view(text);
    // std::from_chars takes a "-" but no "+", so the "+" is removed here.
    if (!view.empty() && view.front() == '+') {
        view.remove_prefix(1);
        if (!view.empty() && view.front() == '-') {
            return std::nullopt;  // "+-5" is no number
        }
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(view.data(), view.data() + view.size(), value, 10);
    // A lone "+" leaves an empty view. Trailing characters, as in "12x", leave ptr short of the
    // end, and a number beyond 64 bits sets ec.
    if (view.empty() || ec != std::errc() || ptr != view.data() + view.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParsePort(const std::string& text) {
    const std::optional<std::int64_t> port = ParseDecimal(text);
    // Compared as 64 bits, before the cast: 4294967297 cut to 32 bits first would pass as port 1.
    if (!port || *port < 1 || *port > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(*port);
}

std::optional<double> ParseSeconds(const std::string& text) {
    // Digits with at most one decimal point; no exponent, sign or blanks.
    bool point = false;
    bool digit = false;
    for (const char c : text) {
        // A second point falls through to the last branch, so "1.2.3" is refused.
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return std::nullopt;
        }
    }
    // Refuses "" and ".", which pass the loop; ".5" and "5." go on.
    if (!digit) {
        return std::nullopt;
    }
    double value = 0;
    // The loop has already ruled out "inf", "nan" and "1e5", which std::from_chars would accept.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string NameError(const std::string& name) {
    if (name.empty()) {
        return "the variable name is empty";
    }
    const std::string rule = "; names are printable ASCII without blanks";
    // Tested first, so that an overlong name is quoted only up to the limit.
    if (name.size() > PlantBus::kMaxNameLength) {
        return "variable name '" + Printable(name.substr(0, PlantBus::kMaxNameLength)) +
               "...' is too long: " + std::to_string(name.size()) + " bytes, at most " +
               std::to_string(PlantBus::kMaxNameLength);
    }
    // The first offending byte decides the message; later ones are not mentioned.
    const std::string quoted = "variable name '" + Printable(name) + "' holds ";
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u == ' ') {
            return quoted + "a blank" + rule;
        }
        if (u < 0x20 || u == 0x7f) {
            return quoted + "a control character (" + Printable(std::string(1, c)) + ")" + rule;
        }
        if (u > 0x7f) {
            return quoted + "a byte outside ASCII (" + Printable(std::string(1, c)) + ")" + rule;
        }
    }
    // Reached when the loop objects to no single byte, so only the general rule can be given.
    return "variable name '" + Printable(name) + "' is not allowed" + rule;
}

std::string RangeText(platform::VariableWidth width) {
    return width == platform::VariableWidth::Int16 ? "-32768..32767" : "0..255";
}

}  // namespace vokrin_plant
