// FFChecks: header plausibility checks shared by the readers.
#include "FFChecks.h"

#include <cstdint>

#include "Errors.h"
#include "ImgBasic.h"

namespace FFChecks {

int64_t ImageBytes(int64_t width, int64_t height, uint32_t bitsPerPixel) {
  // The INT32_MAX bounds keep width * height within 64 bits and make the int32_t casts below
  // lossless.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || bitsPerPixel == 0 || bitsPerPixel > 32)
    return -1;
  // width * height fits 64 bits; the product with the pixel size need not.
  if (width * height > ImgBasic::kMaxImageBytes) return -1;
  return ImgBasic::ImgByteSize(static_cast<int32_t>(width), static_cast<int32_t>(height), bitsPerPixel);
}

int64_t CheckImageGeometry(int64_t width, int64_t height, uint32_t bitsPerPixel, int32_t location) {
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
    Errors::SetError(Errors::kGroupImage, 4, location);
  int64_t bytes = ImageBytes(width, height, bitsPerPixel);
  if (bytes < 0) Errors::SetError(Errors::kGroupImage, 1, location);
  return bytes;
}

void CheckStoredData(int64_t offset, int64_t needed, int64_t fileSize, int32_t location) {
  // Comparing against fileSize - offset, after offset <= fileSize is known, avoids overflowing
  // offset + needed. Example: offset 100, needed 50, fileSize 120 gives 50 > 20, an error.
  if (offset < 0 || needed < 0 || offset > fileSize || needed > fileSize - offset)
    Errors::SetError(Errors::kGroupFile, 3, location);
}

void CheckPackedData(int64_t decodedBytes, int64_t packedBytes, int64_t maxExpansion, int32_t location) {
  if (decodedBytes <= kSmallImageBytes) return;
  // Dividing instead of multiplying packedBytes by maxExpansion cannot overflow. Example:
  // 20,971,520 decoded bytes at expansion 256 need more than 81,920 packed bytes, so 1,000 fails.
  if (packedBytes <= 0 || decodedBytes / maxExpansion > packedBytes)
    Errors::SetError(Errors::kGroupImage, 3, location);
}

}  // namespace FFChecks
