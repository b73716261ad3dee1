// The read-outs' number texts: what a coefficient or range text parses to, how a value is shown
// and logged, and how it is fitted into its label.

#include "vokrin_u/measure_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vokrin_u {

void PrintTo(const FittedValue& value, std::ostream* out) {
    *out << '"' << value.text << "\" at " << value.pixelSize << " px";
}

namespace {

TEST(ParseDecimal, AcceptsOnlyPointDecimals) {
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"0.5", 0.5},
        {"  0.5", 0.5},
        {"\t-2", -2},
        {"+1.25", 1.25},
        {"5", 5},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1.5E-2", 0.015},
        {"-1e+2", -100},
        {"0", 0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0,5", std::nullopt},
        {"0.5 ", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1e400", std::nullopt},
        {"1 000", std::nullopt},
        {"5kg", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDecimal(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(FixedText, RoundsToTheShownDecimalsWithAPoint) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        std::int32_t digits;
        const char* expected;
    } cases[] = {
        {400, 1, "400.0"},
        {40, 1, "40.0"},
        {-32768, 3, "-32768.000"},
        {-32768, 0, "-32768"},
        {12.5, 0, "12"},  // to the nearest, ties to even as the binary value lies
        {12.51, 0, "13"},
        {2.675, 2, "2.67"},  // 2.675 is 2.67499999... in binary
        {-0.0004, 3, "0.000"},
        {-0.0005001, 3, "-0.001"},
        {-0.009, 3, "-0.009"},
        {-0.1, 1, "-0.1"},
        {-0.04, 1, "0.0"},
        {-0.0, 2, "0.00"},
        {1.0 / 3, -1, "0.33"},                  // -1 shows two decimals
        {1.0 / 3, -7, "0"},                     // below -1: none
        {1.0 / 3, 25, "0.333333333333333315"},  // above 18: eighteen
        {1234567.891, 2, "1234567.89"},         // no thousands separators
        {1e300, 0, nullptr},
        {inf, 2, "Inf"},
        {-inf, 2, "-Inf"},
        {std::nan(""), 2, "NaN"},
    };
    for (const auto& c : cases) {
        const std::string text = FixedText(c.value, c.digits);
        if (c.expected != nullptr) {
            EXPECT_EQ(text, c.expected) << c.value << " with " << c.digits;
        } else {
            EXPECT_EQ(text.size(), 301u);
            EXPECT_EQ(text.substr(0, 2), "10");
        }
    }
}

TEST(FitValue, ShrinksTheWholeTextOrShowsTheMarkWithItsSign) {
    // A font whose every character is one em wide: "1234" takes 80 pixels at 20.
    const TextWidth emWide = [](const std::string& text, int pixelSize) {
        return static_cast<double>(text.size()) * pixelSize;
    };
    const struct {
        const char* text;
        double width;
        FittedValue expected;
    } cases[] = {
        {"123", 80, {"123", 21}},
        {"1234", 80, {"1234", 20}},  // just fits
        {"-1234", 80, {"-1234", 16}},
        {"123456", 80, {"123456", 13}},
        {"123456", 72, {"123456", 12}},  // fits at the smallest size
        {"123456", 71.9, {"###", 21}},
        {"123.456", 80, {"###", 21}},
        {"-12.345", 80, {"-##", 21}},
        {"12345678", 84, {"####", 21}},  // the mark just fits: four "#" of 21 pixels
        {"-1234567", 84, {"-###", 21}},
        {"-1234567", 10, {"-#", 21}},  // the mark keeps at least one "#" and the sign
        {"1234567", 10, {"#", 21}},
        {"", 80, {"", 21}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitValue(c.text, c.width, emWide, 21, 12), c.expected)
            << '"' << c.text << "\" in " << c.width;
    }
}

TEST(GeneralText, LogsUpToFifteenSignificantDigits) {
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {0.5, "0.5"},         {1, "1"},
        {-2.25, "-2.25"},     {1234.5, "1234.5"},
        {1e20, "1E20"},       {1e-5, "1E-5"},
        {0.1 + 0.2, "0.3"},   {1.0 / 3, "0.333333333333333"},
        {-1.5e-7, "-1.5E-7"}, {123456789012345678.0, "1.23456789012346E17"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GeneralText(c.value), c.expected) << c.value;
    }
}

}  // namespace
}  // namespace vokrin_u
