// RunOptions: freezing the options for a run and the size-limit arithmetic.
#include "RunOptions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "OptionTables.h"
#include "TextFormat.h"

namespace RunOptions {

// std::nearbyint follows the current rounding mode; in the default mode ties go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int64_t RoundHalfEven(double value) { return static_cast<int64_t>(std::nearbyint(value)); }

QRunOptions Make(const Options::QOptions& options, const ExtLists::QExtLists& lists) {
  QRunOptions run;
  run.quality = Options::Quality(options);
  run.qualityName = Options::QualityName(options);
  run.sizeLimit = Options::MpixLimit(options);
  run.resizeEnabled = run.sizeLimit != OptionTables::kKeepDimensions;
  // The "keep" limit is already the largest value; its multiples stay there.
  auto scaled = [&run](double factor) {
    // With a 12,000,000-pixel limit the threshold is 12,600,000, the three-to-one panorama limit
    // 18,600,000 and the five-to-one limit 30,600,000; results are capped at INT32_MAX.
    return static_cast<int32_t>(std::min<int64_t>(RoundHalfEven(run.sizeLimit * factor), INT32_MAX));
  };
  run.sizeThreshold = scaled(1.05);
  run.panoLimit3 = scaled(1.55);
  run.panoLimit5 = scaled(2.55);
  run.activeExtList = options.convertOtherFormats ? lists.convertible : lists.jpeg;
  run.jpegExtList = lists.jpeg;
  run.panoramicExtension = options.panoramicExtension;
  run.convert32 = options.convert32;
  run.convert8 = options.convert8;
  run.keepDate = options.keepDate;
  run.keepExif = options.keepExif;
  run.lowerCaseExt = options.lowerCaseExt;
  run.progressive = options.progressive;
  run.plainJpeg = options.plainJpeg;
  // A longer-side limit turns resizing on even when the megapixel option keeps dimensions.
  if (options.maxEdge > 0) {
    run.maxEdge = options.maxEdge;
    run.resizeEnabled = true;
  }
  return run;
}

std::string OptionsLine(const QRunOptions& run) {
  std::string quality = run.qualityName;
  std::transform(quality.begin(), quality.end(), quality.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The megapixel limit is printed with no decimals, so 12,000,000 reads as "12 mpix".
  std::string size = run.maxEdge > 0 ? "Picture dimensions are limited to " +
                                          WinUtils::FormatThousands(run.maxEdge) + " pixels on the longer side"
                     : run.resizeEnabled
                         ? "Picture dimensions are limited to " +
                               WinUtils::FormatNumber(run.sizeLimit / 1000000.0, 0, false, false) + " mpix"
                         : std::string("Keeping original image dimensions");
  std::string meta = run.keepExif ? "Keeping JPEG EXIF info." : "Not keeping extra image info.";
  return "Image quality is set to " + quality + ".  " + size + ".  " + meta;
}

TargetSize EdgeLimitTarget(int32_t width, int32_t height, int32_t maxEdge) {
  TargetSize t{width, height, false};
  const int64_t longSide = std::max(width, height);
  const int64_t shortSide = std::min(width, height);
  if (width <= 0 || height <= 0 || maxEdge <= 0 || longSide <= maxEdge) return t;
  // shortSide * maxEdge / longSide in integers (exact for any 32-bit sides),
  // rounded half to even like the megapixel rule's sides.
  const int64_t product = shortSide * maxEdge;
  int64_t reduced = product / longSide;
  const int64_t twiceRest = 2 * (product % longSide);
  // Rounds up when the rest is over half, and on an exact half only when the quotient is odd:
  // 3001×1000 to 1500 gives 1,500,000/3001 = 499 rest 2501, so 500; 4×3 to 2 gives 6/4 = 1 rest 2,
  // an exact half with odd 1, so 2.
  if (twiceRest > longSide || (twiceRest == longSide && reduced % 2 == 1)) ++reduced;
  reduced = std::max<int64_t>(1, reduced);
  // A square picture takes the width branch; either way the longer side becomes exactly maxEdge.
  t.width = static_cast<int32_t>(width >= height ? maxEdge : reduced);
  t.height = static_cast<int32_t>(width >= height ? reduced : maxEdge);
  t.reduce = true;
  return t;
}

TargetSize SizeLimitTarget(int32_t width, int32_t height, const QRunOptions& run) {
  if (run.maxEdge > 0) return EdgeLimitTarget(width, height, run.maxEdge);
  TargetSize t{width, height, false};
  if (width <= 0 || height <= 0) return t;
  const int64_t pixels = static_cast<int64_t>(width) * height;
  int64_t target = run.sizeLimit;
  int64_t threshold = run.sizeThreshold;
  if (run.panoramicExtension) {
    // Only wide pictures count as panoramas; a tall strip is an ordinary picture.
    double aspect = static_cast<double>(width) / height;
    // A panorama's own limit is both target and threshold, so it gets no 5% margin.
    if (aspect >= 3.0) target = threshold = aspect >= 5.0 ? run.panoLimit5 : run.panoLimit3;
  }
  // Pictures up to the threshold stay as they are: 4240×2970 (12,592,800) under a 12,600,000
  // threshold.
  if (threshold >= pixels) return t;
  // Both sides scale by the square root of the pixel ratio: 6000×4000 with a 12,000,000 target
  // gives 0.7071 and 4243×2828.
  double scale = std::sqrt(static_cast<double>(target) / static_cast<double>(pixels));
  // A very thin strip would otherwise round one side to nothing.
  t.width = static_cast<int32_t>(std::max<int64_t>(1, RoundHalfEven(width * scale)));
  t.height = static_cast<int32_t>(std::max<int64_t>(1, RoundHalfEven(height * scale)));
  t.reduce = true;
  return t;
}

namespace {

std::string ReadText(const char* path) {
  std::ifstream in(path);
  std::ostringstream text;
  // A missing or unreadable file yields an empty string, which DefaultMemoryBudget uses to choose
  // between cgroup v2 and v1.
  text << in.rdbuf();
  return text.str();
}

// A whole decimal number at the start of `text`; -1 when there is none ("max").
int64_t LeadingNumber(const std::string& text) {
  char* end = nullptr;
  // strtoll skips leading blanks and stops at the first non-digit, so "4096 kB" gives 4096 and
  // "max" gives -1; negative values also count as absent.
  const long long value = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() || value < 0 ? -1 : static_cast<int64_t>(value);
}

}  // namespace

int64_t MemoryBudgetFrom(const std::string& meminfo, const std::string& cgroupLimit,
                         const std::string& cgroupUsage) {
  int64_t available = -1;
  if (const size_t at = meminfo.find("MemAvailable:"); at != std::string::npos) {
    // 13 is the length of "MemAvailable:".
    const int64_t kb = LeadingNumber(meminfo.substr(at + 13));
    if (kb >= 0) available = kb * 1024;
  }
  // A limit far above any machine's memory means "no limit" (cgroup v1).
  const int64_t limit = LeadingNumber(cgroupLimit);
  if (limit > 0 && limit < (int64_t{1} << 60)) {
    // A missing usage reads as -1 and counts as zero, leaving the whole limit; a zero or
    // unparsable limit leaves the cgroup out.
    const int64_t room = std::max<int64_t>(0, limit - std::max<int64_t>(0, LeadingNumber(cgroupUsage)));
    // With 8,000,000 kB available, a 4 GiB limit and 1 GiB used, room is 3 GiB and wins; the
    // budget is then 1.5 GiB unless kMinMemoryBudget is larger.
    available = available < 0 ? room : std::min(available, room);
  }
  if (available < 0) available = int64_t{2} << 30;  // nothing known: assume a small machine
  return std::max(kMinMemoryBudget, available / 2);
}

int64_t DefaultMemoryBudget() {
  const std::string meminfo = ReadText("/proc/meminfo");
  // cgroup v2 (the process's own group, mounted at the root) or v1.
  std::string limit = ReadText("/sys/fs/cgroup/memory.max");
  std::string usage;
  if (!limit.empty()) {
    usage = ReadText("/sys/fs/cgroup/memory.current");
  } else {
    limit = ReadText("/sys/fs/cgroup/memory/memory.limit_in_bytes");
    usage = ReadText("/sys/fs/cgroup/memory/memory.usage_in_bytes");
  }
  return MemoryBudgetFrom(meminfo, limit, usage);
}

bool ParseByteSize(const std::string& text, int64_t& bytes) {
  // A digit must come first, so "-1", " 5" and ".5G" are rejected.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])))) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  std::string unit(end);
  std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::toupper(c); });
  // Units ignore case, and "KiB", "KB" and "K" all mean 1024: "1.5G" becomes 1,610,612,736 bytes.
  if (unit.ends_with("IB")) unit.resize(unit.size() - 2);
  else if (unit.size() == 2 && unit.back() == 'B') unit.pop_back();
  double scale = 1;
  if (unit == "K") scale = 1024.0;
  else if (unit == "M") scale = 1024.0 * 1024;
  else if (unit == "G") scale = 1024.0 * 1024 * 1024;
  else if (!unit.empty() && unit != "B") return false;
  const double total = value * scale;
  // Rejects totals under one byte, including "0" and NaN, and over 9e18, keeping the cast within
  // int64_t; fractions are truncated, so "1.5" gives 1.
  if (!(total >= 1.0) || total > 9.0e18) return false;
  bytes = static_cast<int64_t>(total);
  return true;
}

}  // namespace RunOptions
