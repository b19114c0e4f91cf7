// TextFormat: numbers, byte sizes, dates, times and durations as the user
// interface shows them, plus small string helpers.
//
// Separators come from the user's locale (LC_NUMERIC, once the program called
// setlocale(LC_ALL, "")); where the locale defines none, as the C locale that
// tests and servers run in, "," groups thousands and "." marks decimals, so
// texts read "12,345" and "1.5 kB". Digits are produced without the C
// library's locale-dependent printf, so the separators appear exactly once.
#pragma once

#include <cstdint>
#include <string>

namespace WinUtils {

// Separators ---------------------------------------------------------------
std::string ThousandsSeparator();
std::string DecimalSeparator();
// Fixes both separators (tests, or a user's choice); ResetNumberSeparators
// returns to the locale's.
void SetNumberSeparators(const std::string& thousands, const std::string& decimal);
void ResetNumberSeparators();

// Numbers -------------------------------------------------------------------
std::string FormatThousands(int64_t n);
// grouped: thousands separators; not grouped: trailing zeros (and then a
// trailing separator) dropped when stripZeros. Empty for a failure.
std::string FormatNumber(double x, int decimals, bool stripZeros, bool grouped);
// 899 bytes, 1.5 kB, 15 kB, 0.9 MB, ... (binary units).
std::string FormatByteSize(int64_t bytes);
// "0 sec", "59 sec", "2 min, 5 sec", "1 h, 0 min, 0 sec".
std::string FormatDuration(double seconds);
// Half up to a multiple of step, but at least step.
double RoundToMultiple(double step, double x);

// Dates -------------------------------------------------------------------------
// "2024-05-01" with separator "-"; empty for a value below 1.
std::string FormatDate(const std::string& separator, double date);
// "13-45-10" with separator "-".
std::string FormatTime(const std::string& separator, double time);
// "2024-05-01_13-45-10".
std::string DateTimeStamp(double moment);
// "YYYY?MM?DD" (the separators are not checked) -> date value; `fallback`
// when a part is not a number or the date does not exist.
double ParseDate(const std::string& text, double fallback);

// Strings ---------------------------------------------------------------------
std::string JoinNonEmpty(const std::string& a, const std::string& separator,
                         const std::string& b);
void ReplaceAll(std::string& text, const std::string& find, const std::string& replacement);
// The text before the first `character` (all of it when there is none).
std::string CutAt(const std::string& text, char character);
// "12.500" -> "12.5", "3.000" -> "3"; a text without "." is left as it is.
std::string StripZeros(const std::string& text);
inline std::string IfThen(bool flag, const std::string& a, const std::string& b) {
  return flag ? a : b;
}

}  // namespace WinUtils
