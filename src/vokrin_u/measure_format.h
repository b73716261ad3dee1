#pragma once

// The number texts of the read-outs, independent of the process's locale: "." is always the
// decimal point, whatever the station's language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vokrin_u {

// Parses a decimal number as the plant files write them: optional leading blanks (space, tab),
// an optional sign, digits with "." as the decimal separator (at least one digit), an optional
// exponent ("e" or "E", an optional sign, digits). Nothing may follow. Returns nothing for any
// other text, the empty one, a decimal comma, and a value outside the range of a double.
std::optional<double> ParseDecimal(std::string_view text);

// `value` with up to 15 significant digits, as a general-format number is logged: "0.5",
// "1234.5", "1E20", "1E-5".
std::string GeneralText(double value);

// The decimals a read-out shows for a "Precision" of `digits`: -1 shows 2, values above 18 show
// 18, values below -1 show none.
int ShownDecimals(std::int32_t digits);

// `value` in fixed-point notation with ShownDecimals(digits) decimals, rounded to the nearest,
// without thousands separators; a "-" only when some digit of the text is not 0 ("0.000", never
// "-0.000"). Infinities and NaN give "Inf", "-Inf" and "NaN".
std::string FixedText(double value, std::int32_t digits);

}  // namespace vokrin_u
