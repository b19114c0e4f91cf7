// Results: the one report model of a run. The wizard's results page, the
// command line's text report and its JSON report are all built from it: the
// outcome, the title with its colour, the quick help, and the report rows.
//
// A run is "successful" only when it finished, wrote every kept file under
// its own name and saved space: a failed, skipped or renamed file, a stop by
// the user and a stop by a failing output disk each have their own outcome.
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
  int32_t failedFiles = 0;       // files whose handling failed (copied after an error or not at all)
  std::string stopReason;        // why a failing output disk stopped the run; empty otherwise
};

// What happened, most serious first.
enum class Outcome : uint8_t {
  Stopped,            // a failing output disk stopped the run
  Interrupted,        // the user stopped the run
  FinishedWithErrors, // finished, but files failed or were skipped
  FinishedRenamed,    // finished; some files took a numbered name
  NoGain,             // finished cleanly without saving space
  Successful,
};
Outcome OutcomeOf(const QRunSummary& s);
// "stopped", "interrupted", "errors", "renamed", "no-gain", "successful".
const char* OutcomeName(Outcome outcome);

struct Heading {
  std::string title;
  Rgb colour;
  std::string quickHelp;
};
Heading HeadingFor(const QRunSummary& s);
// The status row's value: "Optimization finished", "Optimization finished
// with 1 error", "Optimization cancelled", "Optimization stopped: ...".
std::string StatusText(const QRunSummary& s);

struct Row {
  std::string label;
  std::string value;  // both empty: a blank separator row
};
// The report rows; "Copied unchanged after an error:", "Not saved after an
// error:", "Skipped:" and "Renamed:" follow the standard rows when non-zero.
std::vector<Row> ReportRows(const QRunSummary& s);

// "1.2 GB  (63.5%)": saved bytes and their share of the input handled.
std::string GainText(int64_t bytesIn, int64_t bytesOut);
// Pixel counts as "12.0 megapixels".
std::string Megapixels(int64_t pixels);

}  // namespace Results
