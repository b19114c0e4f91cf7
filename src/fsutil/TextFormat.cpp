// TextFormat: formatting for the user interface.
//
// Numbers are written with std::to_chars (locale-independent, correctly
// rounded), grouped and given the separators in one pass; doing it by
// replacing "," and "." afterwards would mix them up in locales that swap the
// two.
#include "TextFormat.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <optional>

#include "DateTime.h"

namespace WinUtils {
namespace {

// Both marks are strings, not chars, because a locale's mark may be longer than one char; an empty
// mark here is later replaced by Current.
struct Separators {
  std::string thousands, decimal;
};

// A function-local static, so the override is built on first use; an empty optional means the
// separators follow the locale.
std::optional<Separators>& Override() {
  static std::optional<Separators> value;
  return value;
}

// The override wins whenever it is set, even if SetNumberSeparators was given empty strings. Only
// the locale path fills in defaults: in the C locale the thousands mark is empty, so this gives
// "," and ".".
Separators Current() {
  if (Override()) return *Override();
  Separators s;
  if (const struct lconv* lc = std::localeconv()) {
    if (lc->decimal_point) s.decimal = lc->decimal_point;
    if (lc->thousands_sep) s.thousands = lc->thousands_sep;
  }
  if (s.decimal.empty()) s.decimal = ".";
  // A locale without a grouping mark gets "," unless "," is its decimal mark.
  if (s.thousands.empty()) s.thousands = s.decimal == "," ? "." : ",";
  return s;
}

// Fixed-point digits of x with `decimals` decimals, "." as the decimal mark.
std::optional<std::string> FixedText(double x, int decimals) {
  if (!std::isfinite(x)) return std::nullopt;
  // Decimals are clamped to 0..60. The buffer then has room for the 309 integer digits of the
  // largest double, a sign, a dot and 60 decimals.
  decimals = decimals < 0 ? 0 : (decimals > 60 ? 60 : decimals);
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return std::nullopt;
  // Example: -0.001 with 2 decimals comes from to_chars as "-0.00"; the next step drops the sign.
  std::string text(buf, end);
  // A value that rounds to zero reads "0.0", never "-0.0".
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

// Groups the integer digits of a "." text and applies the separators.
std::string Localize(const std::string& text, bool grouped, const Separators& s) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string body = negative ? text.substr(1) : text;
  const size_t dot = body.find('.');
  const std::string digits = body.substr(0, dot);
  std::string out = negative ? "-" : "";
  // A separator goes after each digit that has a positive multiple of three digits to its right.
  // Example: "-1234567.5" grouped with "," and "." becomes "-1,234,567.5".
  for (size_t i = 0; i < digits.size(); ++i) {
    out += digits[i];
    const size_t left = digits.size() - 1 - i;
    if (grouped && left > 0 && left % 3 == 0) out += s.thousands;
  }
  // The fraction is copied without grouping, and the "." is replaced by the locale's decimal mark.
  // A text without "." gets no decimal mark.
  if (dot != std::string::npos) out += s.decimal + body.substr(dot + 1);
  return out;
}

}  // namespace

std::string ThousandsSeparator() { return Current().thousands; }
std::string DecimalSeparator() { return Current().decimal; }

void SetNumberSeparators(const std::string& thousands, const std::string& decimal) {
  Override() = Separators{thousands, decimal};
}

void ResetNumberSeparators() { Override().reset(); }

std::string FormatThousands(int64_t n) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  return Localize(std::string(buf, end), true, Current());
}

std::string FormatNumber(double x, int decimals, bool stripZeros, bool grouped) {
  std::optional<std::string> text = FixedText(x, decimals);
  if (!text) return {};
  // Zeros are stripped while the text still uses ".", since StripZeros looks for "." and Localize
  // has not yet swapped in the locale mark. Grouped texts keep their zeros.
  if (!grouped && stripZeros) *text = StripZeros(*text);
  return Localize(*text, grouped, Current());
}

std::string FormatByteSize(int64_t bytes) {
  if (bytes < 0) {
    // Guard against the most negative value, which has no positive twin.
    const uint64_t magnitude = 0 - static_cast<uint64_t>(bytes);
    // INT64_MIN has magnitude 2^63, which does not fit int64_t, so it is clamped to INT64_MAX
    // before the positive path runs.
    return "-" + FormatByteSize(static_cast<int64_t>(magnitude > INT64_MAX ? INT64_MAX : magnitude));
  }
  struct Unit {
    int64_t below;
    const char* name;
    double divisor;
  };
  // Each bound is 900 of the unit below (921600 = 900 * 1024, and so on), so a value switches unit
  // once it reaches 0.9 of the next one. Example: 2048 bytes picks kB, value 2.0, one decimal
  // gives "2.0", and stripping leaves "2 kB".
  static const Unit kUnits[] = {
      {900, "bytes", 1.0},
      {921600, "kB", 1024.0},
      {943718400, "MB", 1048576.0},
      {966367641600, "GB", 1073741824.0},
      {INT64_MAX, "TB", 1099511627776.0},
  };
  // Preset to TB because INT64_MAX itself is not below any bound and would otherwise leave no unit
  // chosen.
  const Unit* unit = &kUnits[4];
  for (const Unit& u : kUnits)
    if (bytes < u.below) {
      unit = &u;
      break;
    }
  const double value = static_cast<double>(bytes) / unit->divisor;
  // One decimal only from 1024 bytes up and under ten units, so 1536 gives "1.5 kB" and 15360
  // gives "15 kB". Plain bytes never get a decimal.
  const int decimals = bytes >= 1024 && value < 10.0 ? 1 : 0;
  return FormatNumber(value, decimals, true, false) + " " + unit->name;
}

std::string FormatDuration(double seconds) {
  if (!(seconds >= 0.01)) return "0 sec";  // also catches NaN
  // The clamp keeps the cast to int64_t in range; fractions of a second are truncated.
  if (seconds > 1e15) seconds = 1e15;
  const int64_t total = static_cast<int64_t>(seconds);
  const int64_t hours = total / 3600;
  const int64_t minutes = total / 60 % 60;
  const int64_t secs = total % 60;
  std::string text;
  // Example: 3725 seconds gives "1 h, 2 min, 5 sec". Minutes are shown whenever hours are, even
  // when they are 0.
  if (hours > 0) text = std::to_string(hours) + " h, ";
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + " min, ";
  return text + std::to_string(secs) + " sec";
}

double RoundToMultiple(double step, double x) {
  if (!(step > 0)) return x;
  // Half up by truncating after adding half a step: with step 5, x 12 gives trunc(2.9) * 5 = 10.
  // Any result below step, including from negative x, becomes step, so x 1 gives 5.
  const double v = std::trunc((x + step / 2) / step) * step;
  return v < step ? step : v;
}

std::string FormatDate(const std::string& separator, double date) {
  QDateParts p;
  if (!(date >= 1.0) || !DecodeDateTime(date, p)) return {};
  std::string year = std::to_string(p.year);
  // Years under four digits are padded with blanks, not zeros, which is the form ParseDate accepts
  // back. two() assumes 0..99.
  if (year.size() < 4) year.insert(0, 4 - year.size(), ' ');
  auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); };
  return year + separator + two(p.month) + separator + two(p.day);
}

std::string FormatTime(const std::string& separator, double time) {
  QDateParts p;
  if (!DecodeDateTime(time, p)) return {};
  auto two = [](int v) { return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10); };
  return two(p.hour) + separator + two(p.minute) + separator + two(p.second);
}

std::string DateTimeStamp(double moment) {
  return FormatDate("-", moment) + "_" + FormatTime("-", moment);
}

double ParseDate(const std::string& text, double fallback) {
  // Characters 1-4, 6-7 and 9-10; the year may be right-aligned with blanks.
  auto number = [&](size_t pos, size_t len, bool leadingBlanks, int& out) {
    if (text.size() < pos + len) return false;
    size_t i = pos;
    // Blanks are skipped only up to the last position, so at least one digit is always required.
    if (leadingBlanks)
      while (i < pos + len - 1 && text[i] == ' ') ++i;
    out = 0;
    for (; i < pos + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int year = 0, month = 0, day = 0;
  // Characters 4 and 7 are never read, so any separator passes. EncodeDateTime then decides
  // whether, say, month 13 is a real date.
  if (!number(0, 4, true, year) || !number(5, 2, false, month) || !number(8, 2, false, day))
    return fallback;
  QDateParts p;
  p.year = year;
  p.month = month;
  p.day = day;
  double value = 0;
  return EncodeDateTime(p, value) ? value : fallback;
}

std::string JoinNonEmpty(const std::string& a, const std::string& separator,
                         const std::string& b) {
  if (b.empty()) return a;
  return a.empty() ? b : a + separator + b;
}

void ReplaceAll(std::string& text, const std::string& find, const std::string& replacement) {
  // An empty search text would match at every position without ever advancing, so it is refused.
  if (find.empty()) return;
  std::string out;
  size_t from = 0;
  // Output is built in a new string and scanning resumes after each match, so a replacement that
  // contains `find` is not replaced again. Example: "aaa" with "aa" replaced by "b" gives "ba".
  for (size_t at; (at = text.find(find, from)) != std::string::npos; from = at + find.size())
    out.append(text, from, at - from).append(replacement);
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

std::string CutAt(const std::string& text, char character) {
  return text.substr(0, text.find(character));
}

std::string StripZeros(const std::string& text) {
  // Without this check an integer text such as "100" would lose its real zeros and become "1".
  if (text.find('.') == std::string::npos) return text;
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '0') --end;
  if (end > 0 && text[end - 1] == '.') --end;
  return text.substr(0, end);
}

}  // namespace WinUtils
