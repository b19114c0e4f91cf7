// Results: the report of the last run as rows of label and value.
#include "Results.h"

#include "TextFormat.h"

namespace Results {

std::string GainText(int64_t bytesIn, int64_t bytesOut) {
  int64_t saved = bytesIn - bytesOut;
  double percent = bytesIn > 0 ? static_cast<double>(saved) / static_cast<double>(bytesIn) * 100.0 : 0.0;
  return WinUtils::FormatByteSize(saved) + "  (" + WinUtils::FormatNumber(percent, 1, false, false) + "%)";
}

std::string Megapixels(int64_t pixels) {
  return WinUtils::FormatNumber(static_cast<double>(pixels) / 1000000.0, 1, false, false) + " megapixels";
}

Heading HeadingFor(const QRunSummary& s) {
  if (s.phase != RunPhase::Finished) return {"Results (interrupted)", kAmber, "Optimization was interrupted"};
  // Skipped duplicates count as input but not as output, so they are a saving too.
  if (s.bytesOut < s.bytesIn) return {"Results", kGreen, "Optimization successful"};
  return {"Results (no gain)", kAmber, "Optimization finished, but without any size reduction"};
}

std::vector<Row> ReportRows(const QRunSummary& s) {
  return {
      {"Status:", s.phase == RunPhase::Finished ? "Optimization finished" : "Optimization cancelled"},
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
}

std::string CopiedAfterErrorLine(const QRunSummary& s) {
  if (s.copiedAfterError <= 0) return {};
  return "Copied unchanged after an error: " + WinUtils::FormatThousands(s.copiedAfterError);
}

}  // namespace Results
