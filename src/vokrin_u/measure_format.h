#pragma once

// The number texts of the read-outs, independent of the process's locale: "." is always the
// decimal point, whatever the station's language; and how a value label of a given width shows
// such a text without ever cutting it.

#include <cstdint>
#include <functional>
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

// What a read-out shows instead of a number while its value is not live (the plant link lost,
// or the controller refused the variable): no number at all, so that a frozen one is never taken
// for the plant's present state.
inline constexpr const char* kNotLiveText = "----";

// What a value label shows: a text and the pixel size of its font.
struct FittedValue {
    std::string text;
    int pixelSize = 0;
    bool operator==(const FittedValue&) const = default;
};

// The width in pixels that `text` takes in the label's font at `pixelSize` pixels: the real
// metrics of the font that the label resolved on this machine.
using TextWidth = std::function<double(const std::string& text, int pixelSize)>;

// How a label `width` pixels wide shows the value text `text`: the whole text at the largest
// pixel size from `largest` down to `smallest` at which it fits; where it fits at none, the
// overflow mark at `largest`: as many "#" as fit (at least one), after a "-" when the text is
// negative. Never a part of the text, so never a different number and never without its sign.
FittedValue FitValue(const std::string& text, double width, const TextWidth& widthOf, int largest,
                     int smallest);

}  // namespace vokrin_u
