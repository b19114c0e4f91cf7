// RunSummary: gathers what the results report is made of from the last run
// and the input page, so that the wizard's results page and the command
// line's closing report are built from the same values.
#pragma once

#include "InputScan.h"
#include "Results.h"
#include "Work.h"

namespace RunSummary {

// The quality name and size limit are those the run was started with, not
// what the options page shows now: the report describes the run.
Results::QRunSummary Make(const Work::QRun& run, const InputScan::QInputPage& input);

}  // namespace RunSummary
