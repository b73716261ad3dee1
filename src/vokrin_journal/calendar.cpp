/*
 * Converts between timestamps, calendar dates and the text of the reports. LocalAt asks the
 * platform for local time and falls back on UtcAt, which computes the date here. DayOf and
 * ParseDay pack a date into a DayNumber, and AppendDay and WeekdayName take it apart again. The
 * date arithmetic works in eras of 400 years, 146097 days each, after which the Gregorian calendar
 * repeats.
 */
#include "vokrin_journal/calendar.h"

#include <array>

namespace vokrin_journal {
namespace {

bool IsLeap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(std::int64_t year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (year 1 or later).
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from 1 March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = year / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
    // The first term is the number of days before the month, counted from March as 0: April gives
    // 155 / 5 = 31, May 308 / 5 = 61.
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01, which makes the latter day 0.
    return era * 146097 + dayOfEra - 719468;
}

void AppendDigits(std::string& out, std::int64_t value, int width) {
    std::array<char, 24> digits{};
    std::size_t n = 0;
    // Digits come out last first and are written backwards below. The loop runs at least once, so
    // 0 gives "0". The width is a minimum that cuts nothing off, and the value must not be
    // negative.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (std::size_t i = n; i < static_cast<std::size_t>(width); ++i) {
        out += '0';
    }
    while (n > 0) {
        out += digits[--n];
    }
}

}  // namespace

platform::LocalDateTime UtcAt(std::int64_t t) {
    // The inverse of DaysFromCivil, for days 0 and later.
    const std::int64_t days = t / 86400;
    const std::int64_t secondOfDay = t % 86400;
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // The corrections keep a leap day in its own year: day 1460 of an era is a 29 February, and
    // 1459 / 365 gives year 3 where 1460 / 365 would give 4.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Undoes the month formula of DaysFromCivil: day 306 gives 1532 / 153 = 10, which is January.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return platform::LocalDateTime{static_cast<int>(year),
                                   static_cast<int>(month),
                                   static_cast<int>(day),
                                   static_cast<int>(secondOfDay / 3600),
                                   static_cast<int>(secondOfDay / 60 % 60),
                                   static_cast<int>(secondOfDay % 60),
                                   0};
}

platform::LocalDateTime LocalAt(std::int64_t t) {
    if (const auto local = platform::LocalDateTimeAt(t)) {
        return *local;
    }
    // Times before 1970 become 0, because the remainders in UtcAt would turn negative for them.
    return UtcAt(t < 0 ? 0 : t);
}

DayNumber DayOf(const platform::LocalDateTime& time) {
    return time.year * 10000 + time.month * 100 + time.day;
}

std::optional<DayNumber> ParseDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    int fields[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (std::size_t f = 0; f < 3; ++f) {
        for (std::size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
            fields[f] = fields[f] * 10 + (text[i] - '0');
        }
    }
    const auto [year, month, day] = fields;
    // The month is checked before DaysInMonth, which uses it as a table index.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return std::nullopt;
    }
    return year * 10000 + month * 100 + day;
}

void AppendDay(std::string& out, DayNumber day) {
    AppendDigits(out, day / 10000, 4);
    out += '-';
    AppendDigits(out, day / 100 % 100, 2);
    out += '-';
    AppendDigits(out, day % 100, 2);
}

const char* WeekdayName(DayNumber day) {
    static constexpr std::array<const char*, 7> kNames = {
        "Thursday", "Friday", "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday"};
    const std::int64_t days = DaysFromCivil(day / 10000, day / 100 % 100, day % 100);
    // Adding 7 brings a negative remainder into range: 1969-12-31 is day -1 and gives index 6,
    // Wednesday.
    return kNames[static_cast<std::size_t>(((days % 7) + 7) % 7)];  // 1970-01-01: a Thursday
}

void AppendTimeOfDay(std::string& out, const platform::LocalDateTime& time) {
    AppendDigits(out, time.hour, 2);
    out += ':';
    AppendDigits(out, time.minute, 2);
    out += ':';
    AppendDigits(out, time.second, 2);
}

void AppendDateTime(std::string& out, const platform::LocalDateTime& time) {
    AppendDay(out, DayOf(time));
    out += ' ';
    AppendTimeOfDay(out, time);
}

void AppendDateTimeWithOffset(std::string& out, const platform::LocalDateTime& time) {
    AppendDateTime(out, time);
    const std::int64_t offset = time.utcOffset;
    const std::int64_t magnitude = offset < 0 ? -offset : offset;
    // The sign is written apart from the hours, which would lose it for -1800 seconds: that gives
    // "-00:30".
    out += offset < 0 ? '-' : '+';
    AppendDigits(out, magnitude / 3600, 2);
    out += ':';
    AppendDigits(out, magnitude / 60 % 60, 2);
    if (magnitude % 60 != 0) {
        out += ':';
        AppendDigits(out, magnitude % 60, 2);
    }
}

void AppendDuration(std::string& out, std::int64_t seconds) {
    seconds = seconds < 0 ? 0 : seconds;
    // Hours are not carried into days: 93780 seconds give "26:03:00".
    AppendDigits(out, seconds / 3600, 1);
    out += ':';
    AppendDigits(out, seconds / 60 % 60, 2);
    out += ':';
    AppendDigits(out, seconds % 60, 2);
}

}  // namespace vokrin_journal
