// Results: the report of the last run as rows of label and value.
#include "Results.h"

#include "TextFormat.h"

namespace Results {

// Saved bytes and their share of bytesIn: 1000 in and 365 out give 635 saved and 63.5; with no
// input the share is 0 rather than a division by zero, and an output larger than the input gives a
// negative saving.
std::string GainText(int64_t bytesIn, int64_t bytesOut) {
  int64_t saved = bytesIn - bytesOut;
  double percent = bytesIn > 0 ? static_cast<double>(saved) / static_cast<double>(bytesIn) * 100.0 : 0.0;
  return WinUtils::FormatByteSize(saved) + "  (" + WinUtils::FormatNumber(percent, 1, false, false) + "%)";
}

// Divides by one million, not 2^20, so 12,000,000 pixels reads as 12.0.
std::string Megapixels(int64_t pixels) {
  return WinUtils::FormatNumber(static_cast<double>(pixels) / 1000000.0, 1, false, false) + " megapixels";
}

namespace {

// Only exactly one takes the singular, so zero takes the plural: "0 errors", "1 error".
std::string Count(int64_t n, const char* one, const char* many) {
  return WinUtils::FormatThousands(n) + " " + (n == 1 ? one : many);
}

// "1 error", "2 errors and 1 skipped file".
std::string Problems(const QRunSummary& s) {
  std::string text;
  if (s.failedFiles > 0) text = Count(s.failedFiles, "error", "errors");
  // The joiner is added only when failures were already written; with only skipped files the text
  // starts bare, and with neither it stays empty.
  if (s.skippedMissing > 0)
    text += (text.empty() ? "" : " and ") + Count(s.skippedMissing, "skipped file", "skipped files");
  return text;
}

// One row per outcome: title, colour and quick help ("%" stands for the
// details: the stop reason, the problems or the renamed files).
struct HeadingRow {
  Outcome outcome;
  const char* name;
  const char* title;
  Rgb colour;
  const char* quickHelp;
};
// Each Outcome has exactly one row, so the order here matters only for RowOf's fallback to the
// first row.
constexpr HeadingRow kHeadings[] = {
    {Outcome::Stopped, "stopped", "Results (stopped)", kAmber, "Optimization stopped: %"},
    {Outcome::Interrupted, "interrupted", "Results (interrupted)", kAmber, "Optimization was interrupted"},
    {Outcome::FinishedWithErrors, "errors", "Results (with errors)", kAmber, "Optimization finished with %"},
    {Outcome::FinishedRenamed, "renamed", "Results", kAmber, "Optimization finished; % saved under another name"},
    {Outcome::NoGain, "no-gain", "Results (no gain)", kAmber, "Optimization finished, but without any size reduction"},
    {Outcome::Successful, "successful", "Results", kGreen, "Optimization successful"},
};

// A value outside the table falls back to the Stopped row.
const HeadingRow& RowOf(Outcome outcome) {
  for (const HeadingRow& row : kHeadings)
    if (row.outcome == outcome) return row;
  return kHeadings[0];
}

// Supplies the text for "%" in the quick help; the outcomes whose pattern has no "%" get an empty
// string.
std::string Details(const QRunSummary& s, Outcome outcome) {
  switch (outcome) {
    case Outcome::Stopped:
      return s.stopReason;
    case Outcome::FinishedWithErrors:
      return Problems(s);
    case Outcome::FinishedRenamed:
      return Count(s.renamedFiles, "file", "files");
    default:
      return {};
  }
}

// Only the first "%" is replaced: "Optimization finished with %" with 2 failures becomes
// "Optimization finished with 2 errors".
std::string Fill(const char* pattern, const std::string& details) {
  std::string text = pattern;
  if (const size_t at = text.find('%'); at != std::string::npos) text.replace(at, 1, details);
  return text;
}

}  // namespace

// The order of the tests sets precedence: a stop reason wins even when the run never reached
// Finished, and failures outrank renames, so 1 error and 3 renamed files give FinishedWithErrors.
// Equal input and output sizes give NoGain.
Outcome OutcomeOf(const QRunSummary& s) {
  if (!s.stopReason.empty()) return Outcome::Stopped;
  if (s.phase != RunPhase::Finished) return Outcome::Interrupted;
  if (s.failedFiles > 0 || s.skippedMissing > 0) return Outcome::FinishedWithErrors;
  if (s.renamedFiles > 0) return Outcome::FinishedRenamed;
  // Skipped duplicates count as input but not as output, so they are a saving too.
  if (s.bytesOut < s.bytesIn) return Outcome::Successful;
  return Outcome::NoGain;
}

const char* OutcomeName(Outcome outcome) { return RowOf(outcome).name; }

Heading HeadingFor(const QRunSummary& s) {
  const Outcome outcome = OutcomeOf(s);
  const HeadingRow& row = RowOf(outcome);
  return {row.title, row.colour, Fill(row.quickHelp, Details(s, outcome))};
}

// Renamed, no-gain and successful runs share "Optimization finished"; only the heading tells them
// apart.
std::string StatusText(const QRunSummary& s) {
  switch (OutcomeOf(s)) {
    case Outcome::Stopped:
      return "Optimization stopped: " + s.stopReason;
    case Outcome::Interrupted:
      return "Optimization cancelled";
    case Outcome::FinishedWithErrors:
      return "Optimization finished with " + Problems(s);
    default:
      return "Optimization finished";
  }
}

// The size-limit row prefers maxEdge over resizeEnabled, the same precedence SizeLimitTarget uses.
std::vector<Row> ReportRows(const QRunSummary& s) {
  std::vector<Row> rows = {
      {"Status:", StatusText(s)},
      {"Image optimization quality:", s.qualityName},
      {"Image size limit:", s.maxEdge > 0 ? WinUtils::FormatThousands(s.maxEdge) + " pixels on the longer side"
                            : s.resizeEnabled ? Megapixels(s.sizeLimit)
                                              : "Original dimensions"},
      {"", ""},
      {"Size of input files:", WinUtils::FormatByteSize(s.totalInputSize)},
      {"Size of output files:", WinUtils::FormatByteSize(s.bytesOut)},
      {"Saving (rounded):", GainText(s.bytesIn, s.bytesOut)},
      {"Optimization time:", WinUtils::FormatDuration(s.elapsedSeconds)},
      {"", ""},
      {"Input folder:", s.inputFolder},
      {"Number of input files (incl. duplicates):", WinUtils::FormatThousands(s.entryCount)},
      {"Maximum input image dimensions:", Megapixels(s.maxInputPixels)},
      {"", ""},
      {"Output folder:", s.runFolder},
      {"Number of saved files:", WinUtils::FormatThousands(s.filesDone)},
      {"Maximum output image dimensions:", Megapixels(s.maxOutputPixels)},
  };
  // What did not go as planned, counted in files.
  const int32_t notSaved = s.failedFiles - s.copiedAfterError;
  // failedFiles already includes the copied ones, so 5 failed with 2 copied shows 2 copied and 3
  // not saved.
  const std::pair<const char*, int32_t> kExtra[] = {
      {"Copied unchanged after an error:", s.copiedAfterError},
      {"Not saved after an error:", notSaved},
      {"Skipped:", s.skippedMissing},
      {"Renamed:", s.renamedFiles},
  };
  // One blank separator goes before the first extra row, and none when every count is zero or
  // negative.
  bool separated = false;
  for (const auto& [label, count] : kExtra) {
    if (count <= 0) continue;
    if (!separated) rows.push_back({"", ""});
    separated = true;
    rows.push_back({label, WinUtils::FormatThousands(count)});
  }
  return rows;
}

}  // namespace Results
