#pragma once

// Dates and times of the report: local time in the station's time zone (the process's TZ), days
// as numbers that sort like the dates they stand for, and the text forms the reports print.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/local_time.h"

namespace vokrin_journal {

// A calendar day as year * 10000 + month * 100 + day (20231114 for 2023-11-14): days compare
// as their numbers do.
using DayNumber = std::int32_t;

// The local date and time at `t` (seconds since 1970 UTC, within the journal's timestamp
// range). Should the system be unable to convert it, the date and time in UTC are given.
platform::LocalDateTime LocalAt(std::int64_t t);

// The date and time in UTC at `t` (seconds since 1970 UTC, 0 or later), computed here.
platform::LocalDateTime UtcAt(std::int64_t t);

DayNumber DayOf(const platform::LocalDateTime& time);

// The day written as YYYY-MM-DD (four-digit year, two-digit month and day), or nullopt when
// `text` is not a date that exists ("2023-02-29", "2023-1-5", "2023-11-14x").
std::optional<DayNumber> ParseDay(std::string_view text);

// "2023-11-14".
void AppendDay(std::string& out, DayNumber day);
// "Tuesday": the English name of the day of the week.
const char* WeekdayName(DayNumber day);
// "06:13:20".
void AppendTimeOfDay(std::string& out, const platform::LocalDateTime& time);
// "2023-11-14 06:13:20": the clock as read, the same text for both readings of a repeated hour.
void AppendDateTime(std::string& out, const platform::LocalDateTime& time);
// "2023-10-29 02:30:00+02:00": with the offset from UTC, so that every moment has a text of its
// own; an offset that is not whole minutes gets its seconds too ("+00:57:44").
void AppendDateTimeWithOffset(std::string& out, const platform::LocalDateTime& time);
// "0:06:40", "26:03:00": hours, minutes and seconds of a duration in seconds (0 or more).
void AppendDuration(std::string& out, std::int64_t seconds);

}  // namespace vokrin_journal
