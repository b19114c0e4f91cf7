// RunSummary: the results report's values from the run and the input page.
#include "RunSummary.h"

namespace RunSummary {

// Copies each value straight across, with no arithmetic: counters from the run's statistics, the
// size limit, edge limit and quality name from the options the run froze at its start, and the
// input folder and total input size from the input page.
Results::QRunSummary Make(const Work::QRun& run, const InputScan::QInputPage& input) {
  const Work::QRunStats& stats = run.Stats();
  Results::QRunSummary s;
  s.phase = run.Phase();
  s.bytesIn = stats.bytesIn;
  s.bytesOut = stats.bytesOut;
  s.totalInputSize = input.totals.TotalInputSize;
  s.filesDone = stats.filesDone;
  // Every scanned entry counts here, kept duplicates or not, so this can exceed filesDone.
  s.entryCount = static_cast<int32_t>(input.items.size());
  s.maxInputPixels = stats.maxInputPixels;
  s.maxOutputPixels = stats.maxOutputPixels;
  s.elapsedSeconds = run.ElapsedSeconds();
  s.resizeEnabled = run.Options().resizeEnabled;
  s.sizeLimit = run.Options().sizeLimit;
  s.maxEdge = run.Options().maxEdge;
  s.qualityName = run.Options().qualityName;
  s.inputFolder = input.inputFolder;
  s.runFolder = run.RunFolder();
  s.copiedAfterError = stats.copiedAfterError;
  s.renamedFiles = stats.renamedFiles;
  s.skippedMissing = stats.skippedMissing;
  s.failedFiles = stats.failedFiles;
  s.stopReason = run.StopReason();
  return s;
}

}  // namespace RunSummary
