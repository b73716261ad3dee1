/*
 * Checks the journal's calendar: parsing a day, splitting a timestamp (seconds since 1970 in UTC)
 * into date and time, and naming the weekday. UtcAt() is first pinned to known dates and then
 * serves as the reference for LocalAt().
 */
#include "vokrin_journal/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "journal_fixture.h"
#include "test_support.h"
#include "vokrin_journal/journal_record.h"

namespace vokrin_journal {
namespace {

std::string DateTime(const platform::LocalDateTime& time) {
    std::string text;
    AppendDateTime(text, time);
    return text;
}

// A day number is year * 10000 + month * 100 + day, so 0001-01-01 is 10101 and no real date gives
// 0. The refused rows include 1900-02-29, as a century is a leap year only when divisible by 400.
TEST(Calendar, ReadsOnlyDatesThatExist) {
    const struct {
        const char* text;
        DayNumber day;  // 0: refused
    } cases[] = {
        {"2023-11-14", 20231114}, {"2024-02-29", 20240229}, {"2000-02-29", 20000229},
        {"0001-01-01", 10101},    {"9999-12-31", 99991231}, {"2023-02-29", 0},
        {"1900-02-29", 0},        {"2023-04-31", 0},        {"2023-13-01", 0},
        {"2023-00-10", 0},        {"2023-11-00", 0},        {"0000-01-01", 0},
        {"2023-1-14", 0},         {"2023-11-14 ", 0},       {"2023/11/14", 0},
        {"+023-11-14", 0},        {"20231114", 0},          {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDay(c.text).value_or(0), c.day) << c.text;
    }
}

// The two rows in 2100 are one second apart and go from 28 February straight to 1 March.
TEST(Calendar, CountsDaysOfTheGregorianCalendar) {
    const struct {
        std::int64_t t;
        const char* utc;
        const char* weekday;
    } cases[] = {
        {0, "1970-01-01 00:00:00", "Thursday"},
        {951782400, "2000-02-29 00:00:00", "Tuesday"},
        {1700000000, "2023-11-14 22:13:20", "Tuesday"},
        {4107542399, "2100-02-28 23:59:59", "Sunday"},
        {4107542400, "2100-03-01 00:00:00", "Monday"},
        {kLastTimestamp, "2999-12-31 23:59:59", "Tuesday"},
    };
    for (const auto& c : cases) {
        const platform::LocalDateTime utc = UtcAt(c.t);
        EXPECT_EQ(DateTime(utc), c.utc);
        EXPECT_STREQ(WeekdayName(DayOf(utc)), c.weekday) << c.utc;
    }
}

// The system's conversion, in UTC, agrees with the one computed here over the whole range of
// timestamps; in the station's zone it follows the change to summer time.
TEST(Calendar, ShowsLocalTimeOfTheProcesssZone) {
    const vokrin_test::ScopedEnvironment zone("TZ");
    vokrin_test::SetEnvironment("TZ", "UTC0");
    // Steps of 367 days, 1 hour and 7 seconds shift date, hour and second each time, giving about
    // a thousand samples.
    for (std::int64_t t = 0; t < kLastTimestamp; t += 86400 * 367 + 3607) {
        EXPECT_EQ(DateTime(LocalAt(t)), DateTime(UtcAt(t))) << t;
    }
    vokrin_test::SetEnvironment("TZ", vokrin_journal_test::kStationZone);
    // One second later the clock reads 03:00:00: the hour from 02:00 is skipped.
    EXPECT_EQ(DateTime(LocalAt(1679792399)), "2023-03-26 01:59:59");
    EXPECT_EQ(DateTime(LocalAt(1679792400)), "2023-03-26 03:00:00");
    EXPECT_EQ(DateTime(LocalAt(1700000000)), "2023-11-14 23:13:20");
}

}  // namespace
}  // namespace vokrin_journal
