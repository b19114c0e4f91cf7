// DateTime: the program's date-time values and their conversion to and from
// the system's clock.
//
// A date-time value counts days since 1899-12-30 00:00 local time as a
// double; the fraction is the time of day. Values before that day follow the
// classic convention: the integer part (rounded toward zero) is the day and
// the absolute fraction the time, so -1.25 is 1899-12-29 06:00. Conversions
// go through the local calendar (localtime_r / mktime), so a value always
// reads as the wall-clock time the user sees for that instant.
#pragma once

#include <cstdint>
#include <ctime>

namespace WinUtils {

// Days from 1899-12-30 to 1970-01-01.
inline constexpr double kUnixEpochDateTime = 25569.0;

struct QDateParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Calendar <-> date-time value. EncodeDateTime returns false for a date or
// time that does not exist (month 13, 30 February, year 0 or above 9999).
bool EncodeDateTime(const QDateParts& parts, double& value);
double EncodeDate(int year, int month, int day);  // 0 when invalid
// Splits a value (rounded to the millisecond); false when it lies outside
// the years 1 to 9999 or is not a number.
bool DecodeDateTime(double value, QDateParts& parts);

// System clock <-> date-time value, through local time. A conversion that
// fails gives 0 (and DateTimeToTimespec the Unix epoch with ok = false).
double TimespecToDateTime(const struct timespec& ts);
double UnixToDateTime(int64_t seconds);
struct timespec DateTimeToTimespec(double value, bool* ok = nullptr);

// Raw file times are nanoseconds since 1970-01-01 UTC (exact, unlike the
// date-time values, which resolve about a microsecond).
double FileTimeToDateTime(int64_t raw);
int64_t DateTimeToFileTime(double value);
int64_t TimespecToFileTime(const struct timespec& ts);
struct timespec FileTimeToTimespec(int64_t raw);

// The current local date and time.
double NowDateTime();

}  // namespace WinUtils
