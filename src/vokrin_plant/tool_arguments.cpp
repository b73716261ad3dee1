#include "vokrin_plant/tool_arguments.h"

#include <charconv>
#include <string_view>

namespace vokrin_plant {

std::optional<std::int64_t> ParseDecimal(const std::string& text) {
    std::string_view view(text);
    if (!view.empty() && view.front() == '+') {
        view.remove_prefix(1);
        if (!view.empty() && view.front() == '-') {
            return std::nullopt;  // "+-5" is no number
        }
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(view.data(), view.data() + view.size(), value, 10);
    if (view.empty() || ec != std::errc() || ptr != view.data() + view.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> ParsePort(const std::string& text) {
    const std::optional<std::int64_t> port = ParseDecimal(text);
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
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digit = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digit) {
        return std::nullopt;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string RangeText(platform::VariableWidth width) {
    return width == platform::VariableWidth::Int16 ? "-32768..32767" : "0..255";
}

}  // namespace vokrin_plant
