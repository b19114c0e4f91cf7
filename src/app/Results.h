// Results: what the results page and the command line report after a run:
// the title with its colour, the quick help, and the report rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RunTypes.h"

namespace Results {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kGreen{0, 128, 64};
inline constexpr Rgb kAmber{160, 96, 32};

// Everything the report is made of, as it stands when it is built.
struct QRunSummary {
  RunPhase phase = RunPhase::Idle;
  int64_t bytesIn = 0;
  int64_t bytesOut = 0;
  int64_t totalInputSize = 0;
  int32_t filesDone = 0;
  int32_t entryCount = 0;
  int32_t maxInputPixels = 0;
  int32_t maxOutputPixels = 0;
  double elapsedSeconds = 0.0;
  bool resizeEnabled = false;
  int32_t sizeLimit = 0;
  int32_t maxEdge = 0;  // > 0: the limit is this longer side instead of sizeLimit
  std::string qualityName;
  std::string inputFolder;
  std::string runFolder;
  int32_t copiedAfterError = 0;  // failed pictures copied unchanged (in filesDone)
  int32_t renamedFiles = 0;      // saved under a numbered name
  int32_t skippedMissing = 0;    // files of input folders that vanished
};

struct Heading {
  std::string title;
  Rgb colour;
  std::string quickHelp;
};
Heading HeadingFor(const QRunSummary& s);

struct Row {
  std::string label;
  std::string value;  // both empty: a blank separator row
};
std::vector<Row> ReportRows(const QRunSummary& s);

// "Copied unchanged after an error: N" when N > 0, else empty. A line of the
// command line's summary; the wizard's report rows stay as they are.
std::string CopiedAfterErrorLine(const QRunSummary& s);

// "1.2 GB  (63.5%)": saved bytes and their share of the input handled.
std::string GainText(int64_t bytesIn, int64_t bytesOut);
// Pixel counts as "12.0 megapixels".
std::string Megapixels(int64_t pixels);

}  // namespace Results
