// RunPlan: what a run would do with every scanned file, worked out without
// writing anything. The command line's dry run prints it; a file on the plan
// as "convert" is re-encoded by the run and kept only when the new JPEG is
// smaller than 95 % of the input, otherwise it is copied unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Duplicates.h"
#include "InputScan.h"
#include "RunOptions.h"

namespace RunPlan {

enum class Action : uint8_t { Convert = 0, Copy = 1, Duplicate = 2, Skip = 3 };
inline constexpr size_t kActionCount = 4;

// "convert", "copy", "duplicate", "skip".
const char* ActionName(Action action);

struct QPlanEntry {
  std::string path;          // full input path
  std::string relativePath;  // below the input folder
  int64_t size = 0;
  Action action = Action::Copy;
  std::string reason;  // why it is copied, whose duplicate it is, why it is skipped
};

struct QPlan {
  std::vector<QPlanEntry> entries;  // in scan order, as the run walks them
  std::array<int32_t, kActionCount> count{};
  std::array<int64_t, kActionCount> bytes{};
};

// Classifies every entry of the scanned list: entries left out by the
// duplicate search are duplicates (named after their original when `dups`
// is given), entries whose folder or file has gone are skipped, listed
// pictures the run would re-encode are conversions, the rest are copies.
QPlan MakePlan(const InputScan::QInputList& items, const std::string& inputFolder,
               const RunOptions::QRunOptions& run, const Duplicates::QDupPage* dups = nullptr);

}  // namespace RunPlan
