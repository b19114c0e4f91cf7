// DateTime: date-time values <-> calendar and system clock.
//
// The calendar arithmetic is the proleptic Gregorian day count (days from
// civil), which is exact for every year the values can hold; only the step
// between UTC and the local wall clock goes through the C library.
#include "DateTime.h"

#include <cmath>

namespace WinUtils {
namespace {

// 24 * 60 * 60 * 1000 = 86,400,000 milliseconds.
constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kNsPerSecond = 1000000000;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so a leap day falls at the end of its year. For example, 2000-02-29
  // is handled as month 14 of 1999.
  y -= m <= 2;
  // A 400-year cycle has 146097 days. The "- 399" turns truncating division into floor division
  // for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: (153 * monthIndex + 2) / 5 gives 0 for March, 31 for
  // April and 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 the steps give era 4 and
  // doe 135080, so 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: z counts days since 1970-01-01.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Subtracting the leap days of each 4-, 100- and 400-year span gives the year of the era without
  // a loop.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted in the previous year, so one is added back.
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2));
}

// Calendar day index (0 = 1899-12-30) of a date.
int64_t DayIndex(int year, int month, int day) {
  // 1899-12-30 gives 0, and 1970-01-01 gives 25569, which is kUnixEpochDateTime.
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
         DaysFromCivil(1899, 12, 30);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must lie between 1 and 12. EncodeDateTime checks the month before the day, so kDays is never
  // indexed outside it.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Day index plus fraction of the day -> value, with the classic sign rule.
double Compose(int64_t dayIndex, double fraction) {
  // For a negative day the time is subtracted: day -1 with fraction 0.25 gives -1.25, which is
  // 1899-12-29 06:00.
  return dayIndex >= 0 ? static_cast<double>(dayIndex) + fraction
                       : static_cast<double>(dayIndex) - fraction;
}

// These bounds limit every decoded or converted value to the years 1 to 9999.
constexpr int64_t kFirstDay = -693593;  // 0001-01-01
constexpr int64_t kLastDay = 2958465;   // 9999-12-31

}  // namespace

bool EncodeDateTime(const QDateParts& p, double& value) {
  if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month))
    return false;
  if (p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 || p.second < 0 ||
      p.second > 59 || p.millisecond < 0 || p.millisecond > 999)
    return false;
  // For example, 06:00:00.000 is 21,600,000 ms, which is the fraction 0.25.
  const int64_t ms = ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  value = Compose(DayIndex(p.year, p.month, p.day), static_cast<double>(ms) / kMsPerDay);
  return true;
}

double EncodeDate(int year, int month, int day) {
  double value = 0;
  QDateParts parts;
  parts.year = year;
  parts.month = month;
  parts.day = day;
  return EncodeDateTime(parts, value) ? value : 0.0;
}

bool DecodeDateTime(double value, QDateParts& parts) {
  // This coarse check keeps the conversion to int64_t in range. The exact day limits are applied
  // after rounding.
  if (!std::isfinite(value) || value < kFirstDay - 1.0 || value > kLastDay + 1.0) return false;
  int64_t dayIndex = static_cast<int64_t>(std::trunc(value));
  // fabs reads the time of a negative value as its absolute fraction: -1.25 gives day -1 and
  // 21,600,000 ms.
  int64_t ms = std::llround(std::fabs(value - std::trunc(value)) * kMsPerDay);
  if (ms >= kMsPerDay) {  // rounding reached midnight: the next calendar day
    ms -= kMsPerDay;
    ++dayIndex;
  }
  if (dayIndex < kFirstDay || dayIndex > kLastDay) return false;
  // CivilFromDays expects days since 1970, so the 1899-12-30 offset is added back.
  CivilFromDays(dayIndex + DaysFromCivil(1899, 12, 30), parts.year, parts.month, parts.day);
  parts.millisecond = static_cast<int>(ms % 1000);
  parts.second = static_cast<int>(ms / 1000 % 60);
  parts.minute = static_cast<int>(ms / 60000 % 60);
  parts.hour = static_cast<int>(ms / 3600000);
  return true;
}

double TimespecToDateTime(const struct timespec& ts) {
  struct tm local {};
  const time_t seconds = ts.tv_sec;
  // Interprets the seconds in the local zone. Returns 0 when the C library cannot break them down.
  if (!localtime_r(&seconds, &local)) return 0.0;
  const int64_t dayIndex = DayIndex(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  if (dayIndex < kFirstDay || dayIndex > kLastDay) return 0.0;
  // Nanoseconds are kept as a fraction of a second. The day is always divided as 86400 seconds,
  // even on days when summer time changes.
  const double secondOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                             static_cast<double>(ts.tv_nsec) / kNsPerSecond;
  return Compose(dayIndex, secondOfDay / 86400.0);
}

double UnixToDateTime(int64_t seconds) {
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(seconds);
  return TimespecToDateTime(ts);
}

// Only milliseconds survive. On failure the result is the zeroed timespec with *ok false.
struct timespec DateTimeToTimespec(double value, bool* ok) {
  struct timespec ts {};
  if (ok) *ok = false;
  QDateParts p;
  if (!DecodeDateTime(value, p)) return ts;
  struct tm local {};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  local.tm_isdst = -1;  // let the zone rules decide summer time
  local.tm_wday = -1;   // mktime sets it only on success (-1 is also a valid time_t)
  const time_t seconds = mktime(&local);
  // mktime left tm_wday at -1, so it failed and the zeroed timespec is returned.
  if (local.tm_wday < 0) return ts;
  ts.tv_sec = seconds;
  ts.tv_nsec = static_cast<long>(p.millisecond) * 1000000L;
  if (ok) *ok = true;
  return ts;
}

int64_t TimespecToFileTime(const struct timespec& ts) {
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

struct timespec FileTimeToTimespec(int64_t raw) {
  struct timespec ts {};
  // Division truncates toward zero. For raw = -1 this gives seconds 0 and nanos -1, which the
  // fix-up below turns into -1 s and 999,999,999 ns.
  int64_t seconds = raw / kNsPerSecond;
  int64_t nanos = raw % kNsPerSecond;
  if (nanos < 0) {  // floor, so that the nanoseconds stay in [0, 1e9)
    nanos += kNsPerSecond;
    --seconds;
  }
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>(nanos);
  return ts;
}

double FileTimeToDateTime(int64_t raw) { return TimespecToDateTime(FileTimeToTimespec(raw)); }

// Failure gives 0, which is also the valid time 1970-01-01 00:00 UTC.
int64_t DateTimeToFileTime(double value) {
  bool ok = false;
  struct timespec ts = DateTimeToTimespec(value, &ok);
  return ok ? TimespecToFileTime(ts) : 0;
}

// Reads the real-time clock and returns it as local wall-clock time.
double NowDateTime() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return TimespecToDateTime(ts);
}

}  // namespace WinUtils
