// Helpers shared by the ImgBasic source files (not part of the unit's interface).
#pragma once

#include <exception>

#include "Basic.h"
#include "Errors.h"
#include "ImgBasic.h"

namespace ImgBasic::detail {

// A failing monitor frame frees the buffers allocated inside it but cannot
// reset the records that point at them. OutputGuard watches a caller's record
// for one operation: when the operation fails and the record did not hold a
// tracked buffer before, the record is returned to the empty state instead of
// keeping a dangling pointer.
class OutputGuard {
 public:
  explicit OutputGuard(Qimg& img)
      : img_(img), before_(img.data),
        hadBuffer_(img.data != nullptr && Basic::MemAllocated(img.data)),
        exceptions_(std::uncaught_exceptions()) {}
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;
  ~OutputGuard() {
    if (std::uncaught_exceptions() <= exceptions_ || hadBuffer_ || img_.data == before_) return;
    if (img_.external == 0) Basic::MemFree(img_.data);  // no-op when the frame already freed it
    ImgClear(img_);
  }

 private:
  Qimg& img_;
  uint8_t* before_;
  bool hadBuffer_;
  int exceptions_;
};

// Fails with "Cannot initialize image function." unless img holds pixels of a
// consistent geometry (buffer present, positive size, known depth).
void RequireImage(const Qimg& img, int32_t location);

// Depth conversion, 15/16-bit field expansion (low bits 0).
inline uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v & 31) << 3); }
inline uint8_t Expand6(unsigned v) { return static_cast<uint8_t>((v & 63) << 2); }

// Truncating division of a sum of `count` bytes by `count`, as a multiply and
// a shift: with m = ceil(2^40 / c) the result is exact for every sum up to
// 255 * c as long as 255 * c^2 <= 2^40, i.e. c <= 65535 (the rounding error
// sum * (m*c - 2^40) / 2^40 stays below the gap to the next multiple of c).
// Longer runs divide.
struct RunDivider {
  uint64_t mul = 0;  // 0: divide
  uint64_t count = 1;
  static constexpr int kShift = 40;
  static constexpr uint64_t kMaxCount = 65535;
  explicit RunDivider(uint64_t c = 1) : mul(c <= kMaxCount ? ((uint64_t{1} << kShift) + c - 1) / c : 0), count(c) {}
  uint64_t operator()(uint64_t sum) const { return mul ? (sum * mul) >> kShift : sum / count; }
};


}  // namespace ImgBasic::detail
