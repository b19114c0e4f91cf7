// RunOptions: the options page frozen for one run, the size limit applied to
// a picture, and the options line the progress display shows.
#pragma once

#include <cstdint>
#include <string>

#include "ExtLists.h"
#include "Options.h"

namespace RunOptions {

struct QRunOptions {
  int32_t quality = 85;
  std::string qualityName;
  bool resizeEnabled = false;
  int32_t sizeLimit = 0;
  int32_t sizeThreshold = 0;  // limit * 1.05: ordinary pictures up to here keep their size
  int32_t panoLimit3 = 0;     // limit * 1.55 for aspect >= 3
  int32_t panoLimit5 = 0;     // limit * 2.55 for aspect >= 5
  std::string activeExtList;  // files the run re-encodes
  std::string jpegExtList;
  bool panoramicExtension = true;
  bool convert32 = false;
  bool convert8 = false;
  bool keepDate = true;
  bool keepExif = true;
  bool lowerCaseExt = true;
  bool progressive = false;  // progressive JPEG output
  bool plainJpeg = false;    // libjpeg-turbo's own quantization instead of ours
  // > 0: the longer side is limited to this many pixels instead of the
  // pixel count (no 5 % allowance, no panorama allowance).
  int32_t maxEdge = 0;
};

QRunOptions Make(const Options::QOptions& options, const ExtLists::QExtLists& lists);

// "Image quality is set to high.  Picture dimensions are limited to 8 mpix.  Keeping JPEG EXIF info."
std::string OptionsLine(const QRunOptions& run);

// The size a picture of width x height is reduced to (its own size when it
// stays within the limit). Never below 1 x 1. With a long-edge limit the
// longer side becomes exactly the limit and the shorter one keeps the aspect.
struct TargetSize {
  int32_t width = 0;
  int32_t height = 0;
  bool reduce = false;
};
TargetSize SizeLimitTarget(int32_t width, int32_t height, const QRunOptions& run);

// The memory the work ahead may hold at once, by default: half of what the
// system really has available (MemAvailable, and the room left under the
// cgroup v2 or v1 limit when one is set), at least kMinMemoryBudget.
inline constexpr int64_t kMinMemoryBudget = int64_t{64} << 20;
int64_t DefaultMemoryBudget();
// The same from the texts of /proc/meminfo and the cgroup's limit and usage
// files ("" when absent), for tests.
int64_t MemoryBudgetFrom(const std::string& meminfo, const std::string& cgroupLimit,
                         const std::string& cgroupUsage);

// "512M", "2G", "1.5G", "800000K", "1073741824": a size in bytes with an
// optional K, M or G (powers of 1024, case-insensitive, optional "B" or "iB").
// False for anything else, zero and negative sizes.
bool ParseByteSize(const std::string& text, int64_t& bytes);
// The long-edge rule alone: reduce only, aspect kept.
TargetSize EdgeLimitTarget(int32_t width, int32_t height, int32_t maxEdge);

// Round half to even, as the limits and target sizes are rounded.
int64_t RoundHalfEven(double value);

}  // namespace RunOptions
