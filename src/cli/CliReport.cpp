// CliReport: the machine-readable report and the dry-run plan. The JSON
// report carries the text report's rows verbatim next to the raw figures, so
// a script can show what a person would see and still compute with bytes.
#include "CliReport.h"

#include <cstdio>

#include "CliJson.h"
#include "TextFormat.h"

namespace CliReport {
namespace {

// Plural for every count but 1, 0 included.
std::string Files(int64_t n) { return WinUtils::FormatThousands(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::string ReportText(const Results::QRunSummary& s) {
  const Results::Heading heading = Results::HeadingFor(s);
  std::string out = "\n" + heading.title + ": " + heading.quickHelp + "\n\n";
  for (const auto& row : Results::ReportRows(s)) {
    // A row whose label and value are both empty marks a blank line between groups.
    if (row.label.empty() && row.value.empty()) {
      out += "\n";
      continue;
    }
    char label[64];
    // Pads labels to 42 columns plus a space so that values line up in one column. snprintf cuts
    // output longer than 63 bytes.
    std::snprintf(label, sizeof label, "%-42s ", row.label.c_str());
    out += label + row.value + "\n";
  }
  return out;
}

std::string ReportJson(const Results::QRunSummary& s, const InputScan::QInputList& items) {
  // Every written file is either a new JPEG or a copy (failed pictures that
  // were copied unchanged included), so copies are what is left of filesDone.
  int64_t converted = 0, duplicates = 0, failed = 0;
  for (const auto& item : items) {
    // A duplicate counts as such whatever else is set, and a failure counts before conversion.
    // Each item lands in at most one counter.
    if (!item.Keep)
      ++duplicates;
    else if (item.Failed)
      ++failed;
    else if (item.Converted)
      ++converted;
  }
  const Results::Heading heading = Results::HeadingFor(s);
  // Example: bytesIn 1,000 and bytesOut 750 give 25.0. With nothing processed the share is 0
  // rather than a division by zero.
  const double percent =
      s.bytesIn > 0 ? static_cast<double>(s.bytesIn - s.bytesOut) / static_cast<double>(s.bytesIn) * 100.0 : 0.0;

  CliJson::Writer w;
  w.BeginObject();
  const Results::Outcome outcome = Results::OutcomeOf(s);
  // A Stopped outcome gives "stopped" whatever the phase; otherwise only a Finished phase reads
  // "finished", and any other phase reads "cancelled".
  w.Key("status").String(outcome == Results::Outcome::Stopped ? "stopped"
                         : s.phase == RunPhase::Finished      ? "finished"
                                                              : "cancelled");
  w.Key("outcome").String(Results::OutcomeName(outcome));
  w.Key("successful").Bool(outcome == Results::Outcome::Successful);
  w.Key("stopReason");
  // An empty reason becomes null, so scripts can test for its presence.
  if (s.stopReason.empty())
    w.Null();
  else
    w.String(s.stopReason);
  w.Key("title").String(heading.title);
  w.Key("message").String(heading.quickHelp);
  w.Key("quality").String(s.qualityName);
  // One of the two limits, or neither: null for the one not in force.
  w.Key("sizeLimitPixels");
  // The pixel limit is given only when resizing is on and no edge limit is set, so the two are
  // never both non-null.
  if (s.resizeEnabled && s.maxEdge <= 0)
    w.Int(s.sizeLimit);
  else
    w.Null();
  w.Key("maxEdgePixels");
  if (s.maxEdge > 0)
    w.Int(s.maxEdge);
  else
    w.Null();
  w.Key("inputFolder").String(s.inputFolder);
  w.Key("runFolder").String(s.runFolder);
  w.Key("inputBytes").Int(s.totalInputSize);
  w.Key("processedBytes").Int(s.bytesIn);
  w.Key("outputBytes").Int(s.bytesOut);
  w.Key("savedBytes").Int(s.bytesIn - s.bytesOut);
  w.Key("savedPercent").Fixed(percent, 1);
  w.Key("elapsedSeconds").Fixed(s.elapsedSeconds, 3);
  w.Key("inputFiles").Int(s.entryCount);
  w.Key("savedFiles").Int(s.filesDone);
  w.Key("convertedFiles").Int(converted);
  w.Key("copiedFiles").Int(s.filesDone - converted);
  w.Key("copiedAfterErrorFiles").Int(s.copiedAfterError);
  w.Key("renamedFiles").Int(s.renamedFiles);
  w.Key("duplicateFiles").Int(duplicates);
  w.Key("skippedFiles").Int(s.skippedMissing);
  w.Key("failedFiles").Int(failed);
  w.Key("maxInputPixels").Int(s.maxInputPixels);
  w.Key("maxOutputPixels").Int(s.maxOutputPixels);
  w.Key("errors").BeginArray();
  for (const auto& item : items) {
    // Failed files go here with their note as the error message; all other notes go to "notes"
    // below.
    if (!item.Failed) continue;
    w.BeginObject().Key("file").String(item.FullPath()).Key("message").String(item.Note).EndObject();
  }
  w.EndArray();
  // Files saved under another name than their own, and why.
  w.Key("notes").BeginArray();
  for (const auto& item : items) {
    if (item.Failed || item.Note.empty()) continue;
    w.BeginObject().Key("file").String(item.FullPath()).Key("message").String(item.Note).EndObject();
  }
  w.EndArray();
  w.Key("report").BeginArray();
  for (const auto& row : Results::ReportRows(s)) {
    // Blank separator rows are dropped; the other rows keep exactly the text of the printed
    // report.
    if (row.label.empty() && row.value.empty()) continue;
    w.BeginObject().Key("label").String(row.label).Key("value").String(row.value).EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.Text() + "\n";
}

std::string PlanText(const RunPlan::QPlan& plan, const std::string& runFolder) {
  using RunPlan::Action;
  std::string out = "Dry run: nothing is written.\nOutput folder: " + runFolder + "\n\n";
  for (const auto& e : plan.entries) {
    char name[16];
    // The action name is padded to 10 columns before the relative path; snprintf cuts longer names
    // to 15 bytes.
    std::snprintf(name, sizeof name, "%-10s ", RunPlan::ActionName(e.action));
    out += name + e.relativePath;
    if (!e.reason.empty()) out += "  (" + e.reason + ")";
    out += "\n";
  }
  struct Line {
    const char* label;
    Action action;
    const char* note;
  };
  static const Line kLines[] = {
      {"Would convert:", Action::Convert, "  (kept only when smaller than 95 % of the input)"},
      {"Would copy unchanged:", Action::Copy, ""},
      {"Duplicates left out:", Action::Duplicate, ""},
      {"Skipped:", Action::Skip, ""},
  };
  out += "\n";
  for (const Line& line : kLines) {
    // The action's enum value indexes count and bytes, so the table order sets only the printed
    // order.
    const size_t a = static_cast<size_t>(line.action);
    char head[32];
    std::snprintf(head, sizeof head, "%-22s", line.label);
    out += head + Files(plan.count[a]) + ", " + WinUtils::FormatByteSize(plan.bytes[a]) +
           (plan.count[a] > 0 ? line.note : "") + "\n";
  }
  return out;
}

std::string PlanJson(const RunPlan::QPlan& plan, const std::string& inputFolder, const std::string& runFolder) {
  CliJson::Writer w;
  w.BeginObject();
  w.Key("dryRun").Bool(true);
  w.Key("inputFolder").String(inputFolder);
  w.Key("runFolder").String(runFolder);
  w.Key("files").BeginArray();
  for (const auto& e : plan.entries) {
    w.BeginObject();
    w.Key("path").String(e.relativePath);
    w.Key("size").Int(e.size);
    w.Key("action").String(RunPlan::ActionName(e.action));
    // Unlike the other fields, "reason" is left out rather than written as null when it is empty.
    if (!e.reason.empty()) w.Key("reason").String(e.reason);
    w.EndObject();
  }
  w.EndArray();
  w.Key("totals").BeginObject();
  // The totals cover every action below kActionCount by its name, each as a files and bytes pair,
  // whether or not the text plan lists it.
  for (size_t a = 0; a < RunPlan::kActionCount; ++a) {
    w.Key(RunPlan::ActionName(static_cast<RunPlan::Action>(a)));
    w.BeginObject().Key("files").Int(plan.count[a]).Key("bytes").Int(plan.bytes[a]).EndObject();
  }
  w.EndObject();
  w.EndObject();
  return w.Text() + "\n";
}

}  // namespace CliReport
