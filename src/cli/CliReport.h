// CliReport: what pressola-cli prints on standard output: the results report
// as text or JSON, and the dry run's plan as text or JSON.
#pragma once

#include <string>

#include "InputScan.h"
#include "Results.h"
#include "RunPlan.h"

namespace CliReport {

// The results report as text: the heading line, then the rows.
std::string ReportText(const Results::QRunSummary& s);

// The results report as one JSON object: the report rows, the same figures in
// bytes and counts, and every failed file with its message.
std::string ReportJson(const Results::QRunSummary& s, const InputScan::QInputList& items);

// The dry run: one line per file, then the totals.
std::string PlanText(const RunPlan::QPlan& plan, const std::string& runFolder);
std::string PlanJson(const RunPlan::QPlan& plan, const std::string& inputFolder, const std::string& runFolder);

}  // namespace CliReport
