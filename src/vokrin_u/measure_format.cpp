/*
 * Converts between decimal text and doubles with from_chars and to_chars, which ignore the locale,
 * and chooses the font size at which such a text fits its label. The functions share no state and
 * need no order of calls; FixedText takes its precision from ShownDecimals. Text that cannot be
 * parsed gives nullopt, and text that cannot be fitted gives a "#" mark, never part of a number.
 */
#include "vokrin_u/measure_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace vokrin_u {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the run of digits at `at`.
std::size_t Digits(std::string_view text, std::size_t at) {
    // A start at or past the end of the text gives 0, so callers may pass the position after a
    // trailing "." or "e".
    std::size_t end = at;
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    return end - at;
}

}  // namespace

std::optional<double> ParseDecimal(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    text.remove_prefix(at);
    // from_chars takes a "-" but not a "+", and also reads "inf", "nan" and hexadecimal digits,
    // which a plant file's number never is: the grammar is checked here first.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative)) {
        text.remove_prefix(1);
    }
    std::size_t end = Digits(text, 0);
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." alone fails.
    std::size_t mantissa = end;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fraction = Digits(text, end + 1);
        mantissa += fraction;
        end += 1 + fraction;
    }
    if (mantissa == 0) {
        return std::nullopt;
    }
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        const std::size_t digits = Digits(text, exponent);
        if (digits == 0) {
            return std::nullopt;
        }
        end = exponent + digits;
    }
    if (end != text.size()) {
        return std::nullopt;
    }
    double value = 0;
    const auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Well-formed text can still be out of range: "1e999" sets ec here.
    if (ec != std::errc{} || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::string GeneralText(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::general, 15);
    const std::string text(buffer.data(), result.ptr);
    const std::size_t e = text.find('e');
    // Plain notation, "inf" and "nan" hold no "e" and are returned unchanged.
    if (e == std::string::npos) {
        return text;
    }
    // "1e+20" -> "1E20", "1e-05" -> "1E-5".
    std::string out = text.substr(0, e) + "E";
    std::size_t at = e + 1;
    if (text[at] == '-') {
        out += '-';
    }
    if (text[at] == '-' || text[at] == '+') {
        ++at;
    }
    // Stops before the last character, so an exponent keeps at least one digit.
    while (at + 1 < text.size() && text[at] == '0') {
        ++at;
    }
    return out + text.substr(at);
}

int ShownDecimals(std::int32_t digits) {
    if (digits == -1) {
        return 2;
    }
    if (digits < -1) {
        return 0;
    }
    return digits > 18 ? 18 : digits;
}

std::string FixedText(double value, std::int32_t digits) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-Inf" : "Inf";
    }
    // The largest double has 309 integer digits; with a sign, a point and 18 decimals this fits.
    std::array<char, 352> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, ShownDecimals(digits));
    std::string text(buffer.data(), result.ptr);
    // Tested on the finished text because rounding decides: -0.001 with 2 decimals gives "-0.00",
    // which becomes "0.00".
    if (!text.empty() && text.front() == '-' &&
        text.find_first_of("123456789") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

FittedValue FitValue(const std::string& text, double width, const TextWidth& widthOf, int largest,
                     int smallest) {
    // Tries sizes downwards, so the first fit is the largest; if `largest` is below `smallest`,
    // none is tried and the mark is shown.
    for (int size = largest; size >= smallest; --size) {
        if (widthOf(text, size) <= width) {
            return {text, size};
        }
    }
    std::string mark = !text.empty() && text.front() == '-' ? "-#" : "#";
    // Measures the mark with one more "#" before adding it; the loop ends because longer marks
    // measure wider. At 10 pixels a character and a width of 50, "-#" grows to "-####".
    while (widthOf(mark + '#', largest) <= width) {
        mark += '#';
    }
    return {mark, largest};
}

}  // namespace vokrin_u
