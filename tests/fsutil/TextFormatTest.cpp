// Texts of numbers, sizes, durations and dates, and the date-time values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "WinUtils.h"

using namespace WinUtils;

namespace {

// Runs a test in a fixed time zone (a POSIX rule, so no zone files are needed).
class InZone {
 public:
  explicit InZone(const char* tz) {
    // had_ separates an unset TZ from one that was set, so the destructor can restore either
    // state.
    if (const char* old = std::getenv("TZ")) saved_ = old, had_ = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Restores or unsets TZ and then calls tzset again, since the C library rereads TZ only there.
  ~InZone() {
    if (had_) ::setenv("TZ", saved_.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  QDateParts p;
  p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s, p.millisecond = ms;
  double v = 0;
  // EXPECT rather than ASSERT lets the helper still return a value; a failed encoding yields 0.
  EXPECT_TRUE(EncodeDateTime(p, v));
  return v;
}

}  // namespace

TEST(FormatByteSize, UnitsAndDecimals) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  // Sizes use steps of 1024 and move to the next unit at 900 of the current one (921599 bytes is
  // 899.999 kB, shown as 900 kB; 921600 is 0.9 MB). Values under 10 keep one decimal, so 10188
  // bytes is 9.9 kB, while 10200 bytes rounds to 10.0 and drops its zero.
  const Case cases[] = {
      {0, "0 bytes"},
      {899, "899 bytes"},
      {900, "1 kB"},
      {1000, "1 kB"},
      {1500, "1.5 kB"},
      {10188, "9.9 kB"},
      {10200, "10 kB"},
      {15000, "15 kB"},
      {921599, "900 kB"},
      {921600, "0.9 MB"},
      {2621440, "2.5 MB"},
      {943718400, "0.9 GB"},
      {1288490189, "1.2 GB"},
      {966367641600, "0.9 TB"},
      {5497558138880, "5 TB"},
      {-1500, "-1.5 kB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatDuration, PartsShownOnlyWhenNeeded) {
  struct Case {
    double seconds;
    const char* text;
  };
  // Seconds are truncated, not rounded (59.9 gives 59), and negative or NaN input gives 0 sec.
  // Minutes appear from 60 seconds on, once hours appear every part is shown, and hours never fold
  // into days (90000 is 25 h).
  const Case cases[] = {
      {0.005, "0 sec"},   {-3, "0 sec"},          {NAN, "0 sec"},
      {0.01, "0 sec"},    {42.9, "42 sec"},       {59.9, "59 sec"},
      {125, "2 min, 5 sec"},                       {3600, "1 h, 0 min, 0 sec"},
      {3725, "1 h, 2 min, 5 sec"},                 {90000, "25 h, 0 min, 0 sec"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(FormatNumber, SeparatorsGroupingAndZeros) {
  ResetNumberSeparators();  // the tests run in the C locale: "," and "."
  EXPECT_EQ(ThousandsSeparator(), ",");
  EXPECT_EQ(DecimalSeparator(), ".");
  EXPECT_EQ(FormatThousands(0), "0");
  EXPECT_EQ(FormatThousands(12345), "12,345");
  EXPECT_EQ(FormatThousands(-1234567), "-1,234,567");
  // The fourth flag groups thousands, and the third drops trailing zeros, as 1.50 becoming 1.5
  // shows.
  EXPECT_EQ(FormatNumber(1234.5, 2, false, true), "1,234.50");
  EXPECT_EQ(FormatNumber(63.0, 1, false, false), "63.0");
  EXPECT_EQ(FormatNumber(1.50, 2, true, false), "1.5");
  EXPECT_EQ(FormatNumber(8.0, 0, false, false), "8");
  // Rounding -0.04 to one decimal drops the minus sign instead of giving -0.0.
  EXPECT_EQ(FormatNumber(-0.04, 1, false, false), "0.0");
  EXPECT_EQ(FormatNumber(NAN, 1, false, false), "");

  // A locale that swaps the marks must not swap them twice.
  SetNumberSeparators(".", ",");
  // With '.' for thousands and ',' for decimals, each mark still lands in its own place.
  EXPECT_EQ(FormatThousands(1234567), "1.234.567");
  EXPECT_EQ(FormatNumber(1234.5, 2, false, true), "1.234,50");
  // FormatByteSize uses the same decimal mark.
  EXPECT_EQ(FormatByteSize(1500), "1,5 kB");
  SetNumberSeparators("\u202f", ",");
  // A multi-byte separator, here a narrow no-break space in UTF-8, is inserted whole.
  EXPECT_EQ(FormatThousands(12345), "12\u202f345");
  ResetNumberSeparators();
  EXPECT_EQ(FormatByteSize(1500), "1.5 kB");
}

TEST(RoundToMultiple, HalfUpAtLeastOneStep) {
  // Values round half up to the nearest multiple of the step but never below one step, so 0.2
  // gives 1; 1799 / 20 = 89.95 rounds to 90, giving 1800, and 4000 / 300 = 13.33 gives 3900.
  EXPECT_EQ(RoundToMultiple(1, 47.3), 47);
  EXPECT_EQ(RoundToMultiple(1, 0.2), 1);
  EXPECT_EQ(RoundToMultiple(5, 127.4), 125);
  EXPECT_EQ(RoundToMultiple(5, 127.5), 130);
  EXPECT_EQ(RoundToMultiple(20, 1799), 1800);
  EXPECT_EQ(RoundToMultiple(300, 4000), 3900);
}

TEST(DateText, FormatStampAndParse) {
  const double moment = At(2024, 5, 1, 13, 45, 10);
  // The stamp has no colons or blanks, so it can be used in a file name.
  EXPECT_EQ(DateTimeStamp(moment), "2024-05-01_13-45-10");
  EXPECT_EQ(FormatDate(".", At(2009, 7, 5)), "2009.07.05");
  // Day 0 is 1899-12-30, and any value below 1.0 formats as empty.
  EXPECT_EQ(FormatDate("-", 0.99), "");
  EXPECT_EQ(FormatDate("-", 1.0), "1899-12-31");
  EXPECT_EQ(FormatDate("-", 1e12), "") << "beyond the calendar";
  // Time is truncated to seconds, so 23:59:59.999 does not roll into the next day.
  EXPECT_EQ(FormatTime(":", At(2000, 1, 1, 23, 59, 59, 999)), "23:59:59");
  EXPECT_EQ(FormatTime(":", 0.5), "12:00:00");

  struct Case {
    const char* text;
    double value;
  };
  // Only a four-digit year with a two-digit month and day is accepted, separated by '-' or '/'.
  // Text after the date is ignored, and any invalid date, including year 0, returns the default.
  const Case cases[] = {
      {"2010-12-03", At(2010, 12, 3)}, {"2010/12/03 extra", At(2010, 12, 3)},
      {"2024-02-29", At(2024, 2, 29)}, {"2023-02-29", -7},
      {"2010-13-01", -7},              {"20x0-01-01", -7},
      {"2010-1-01", -7},               {"", -7},
      {"0000-01-01", -7},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDate(c.text, -7), c.value) << c.text;
}

TEST(DateTimeValues, CalendarAnchors) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  // 36526 days separate 1899-12-30 from 2000-01-01.
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  // An invalid date encodes as 0.0, the same value as 1899-12-30.
  EXPECT_EQ(EncodeDate(2023, 2, 29), 0.0);
  EXPECT_DOUBLE_EQ(At(1899, 12, 29, 6), -1.25) << "before 1899-12-30 the fraction counts forward";

  QDateParts p;
  // -1.25 decodes as day -1 (1899-12-29) plus a quarter day, which is 06:00.
  ASSERT_TRUE(DecodeDateTime(-1.25, p));
  EXPECT_EQ(p.year * 10000 + p.month * 100 + p.day, 18991229);
  EXPECT_EQ(p.hour, 6);
  // 1e-10 of a day is far below a millisecond, so the value rounds to midnight on 1 May rather
  // than to 30 April 23:59:59.999.
  ASSERT_TRUE(DecodeDateTime(At(2024, 5, 1) - 1e-10, p)) << "rounds up to midnight";
  EXPECT_EQ(p.month * 100 + p.day, 501);
  EXPECT_EQ(p.hour, 0);
  EXPECT_FALSE(DecodeDateTime(NAN, p));
}

TEST(DateTimeValues, UnixTimeGoesThroughLocalTime) {
  {
    InZone utc("UTC0");
    EXPECT_EQ(UnixToDateTime(0), kUnixEpochDateTime);
    // In UTC, 86400 + 43200 seconds is 1.5 days after the epoch value.
    EXPECT_DOUBLE_EQ(UnixToDateTime(86400 + 43200), kUnixEpochDateTime + 1.5);
  }
  InZone cet("CET-1CEST,M3.5.0,M10.5.0/3");
  // CET is one hour ahead of UTC, so midnight UTC comes out 1/24 of a day later.
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), kUnixEpochDateTime + 1.0 / 24);
  // 2021-07-01 12:00 UTC is 14:00 summer time.
  EXPECT_DOUBLE_EQ(UnixToDateTime(1625140800), At(2021, 7, 1, 14));

  // Each sample goes from timespec to a day value and back, and both seconds and the 250 ms
  // fraction must survive the trip through a double.
  const int64_t samples[] = {0, 1625140800, 1616893200 /* DST switch */, 946684799, 4102444800};
  for (int64_t s : samples) {
    struct timespec ts {};
    ts.tv_sec = s;
    ts.tv_nsec = 250000000;
    bool ok = false;
    struct timespec back = DateTimeToTimespec(TimespecToDateTime(ts), &ok);
    ASSERT_TRUE(ok) << s;
    EXPECT_EQ(back.tv_sec, ts.tv_sec) << s;
    EXPECT_EQ(back.tv_nsec, ts.tv_nsec) << s;
  }
  // A file time of -1 ns becomes one second back plus 999999999 ns, which keeps tv_nsec
  // non-negative.
  EXPECT_EQ(FileTimeToTimespec(-1).tv_sec, -1);
  EXPECT_EQ(FileTimeToTimespec(-1).tv_nsec, 999999999);
  // NaN has no file time and gives 0.
  EXPECT_EQ(DateTimeToFileTime(NAN), 0);
}

TEST(StringHelpers, OrdinaryOperations) {
  std::string t = "a,b,,c";
  ReplaceAll(t, ",", ";;");
  EXPECT_EQ(t, "a;;b;;;;c");
  // An empty pattern leaves the text unchanged.
  ReplaceAll(t, "", "x");
  EXPECT_EQ(t, "a;;b;;;;c");
  std::string grow = "aa";
  // Inserted text is not scanned again, so each original 'a' becomes 'aa' only once.
  ReplaceAll(grow, "a", "aa");
  EXPECT_EQ(grow, "aaaa");

  EXPECT_EQ(CutAt("KEY=VALUE", '='), "KEY");
  EXPECT_EQ(CutAt("plain", '='), "plain");
  EXPECT_EQ(StripZeros("12.500"), "12.5");
  EXPECT_EQ(StripZeros("3.000"), "3");
  // Without a decimal point, the zeros are kept.
  EXPECT_EQ(StripZeros("100"), "100");
  EXPECT_EQ(JoinNonEmpty("a", ", ", "b"), "a, b");
  // The separator is added only when both sides are non-empty.
  EXPECT_EQ(JoinNonEmpty("", ", ", "b"), "b");
  EXPECT_EQ(JoinNonEmpty("a", ", ", ""), "a");
  EXPECT_EQ(IfThen(true, "yes", "no"), "yes");
  EXPECT_EQ(IfThen(false, "yes", "no"), "no");
}
