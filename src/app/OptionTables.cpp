// OptionTables: lookups over the quality and size-limit tables. Distances are
// taken in 64 bits because the keep row's 2147483647 minus a negative stored
// value would overflow 32.
#include "OptionTables.h"

#include "WinUtils.h"

namespace OptionTables {

namespace {
bool ValidCmprRow_(int32_t row) { return row >= 0 && row < kCmprRows; }
bool ValidMpixRow_(int32_t row) { return row >= 0 && row < kMpixRows; }
}  // namespace

int32_t QualityToRow(int32_t quality) {
  for (int32_t row = 0; row < kCmprRows; ++row)
    if (kCmprData[row].quality == quality) return row;
  return QualityToRow(kDefaultQuality);
}

int32_t RowToQuality(int32_t row) { return kCmprData[ValidCmprRow_(row) ? row : 0].quality; }

std::string QualityName(int32_t row) { return kCmprData[ValidCmprRow_(row) ? row : 0].name; }

int32_t MpixToRow(int64_t pixels) {
  int32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  for (int32_t row = 0; row < kMpixRows; ++row) {
    int64_t d = pixels - kMpixData[row].pixels;
    if (d < 0) d = -d;
    if (d < bestDistance) {  // strict: the earlier row keeps a tie
      best = row;
      bestDistance = d;
    }
  }
  return best;
}

int32_t RowToMpix(int32_t row) {
  return ValidMpixRow_(row) ? kMpixData[row].pixels : kDefaultMpix;
}

std::string MpixListText(int32_t row) {
  if (!ValidMpixRow_(row)) return {};
  const QMpixData& entry = kMpixData[row];
  if (entry.pixels == kKeepDimensions) return entry.description;
  return WinUtils::FormatThousands(entry.pixels / 1000000) + " mpix   " + entry.description;
}

std::vector<std::string> QualityListTexts() {
  std::vector<std::string> texts;
  for (const QCmprData& entry : kCmprData) texts.push_back(entry.name);
  return texts;
}

std::vector<std::string> MpixListTexts() {
  std::vector<std::string> texts;
  for (int32_t row = 0; row < kMpixRows; ++row) texts.push_back(MpixListText(row));
  return texts;
}

}  // namespace OptionTables
