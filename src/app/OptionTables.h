// OptionTables: the two tables that give the stored quality and size-limit
// values their meaning, in list order, and the lookups between stored values,
// list rows and list texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace OptionTables {

struct QCmprData {
  int32_t quality;
  const char* name;
};

struct QMpixData {
  int32_t pixels;
  const char* description;
};

// The pixel count that means "keep original dimensions".
inline constexpr int32_t kKeepDimensions = 2147483647;

inline constexpr QCmprData kCmprData[] = {
    {85, "High"},
    {80, "Standard"},
};

inline constexpr QMpixData kMpixData[] = {
    {kKeepDimensions, "Keep original dimensions"},
    {15000000, "(enough to print a poster)"},
    {10000000, "(enough to print a poster)"},
    {8000000, "(good for archiving)"},
    {6000000, "(enough to print a large photo)"},
    {3000000, "(enough to print a standard photo)"},
    {2000000, "(suitable for emailing)"},
    {1000000, "(fast emailing)"},
};

inline constexpr int32_t kCmprRows = 2;
inline constexpr int32_t kMpixRows = 8;
inline constexpr int32_t kDefaultQuality = 85;
inline constexpr int32_t kDefaultMpix = 8000000;

// Stored quality to row: an unknown quality counts as 85 (row 0).
int32_t QualityToRow(int32_t quality);
// Row to quality; rows outside the table give row 0's value.
int32_t RowToQuality(int32_t row);
std::string QualityName(int32_t row);

// Stored pixel count to the row nearest by absolute difference; on equal
// distance the earlier row wins.
int32_t MpixToRow(int64_t pixels);
// Row to pixel count; rows outside the table give the default row's value.
int32_t RowToMpix(int32_t row);
// "8 mpix   (good for archiving)"; the keep row is its description alone.
std::string MpixListText(int32_t row);

std::vector<std::string> QualityListTexts();
std::vector<std::string> MpixListTexts();

}  // namespace OptionTables
