// pressola-cli: the optimization run without windows. Scans INPUT-FOLDER,
// leaves out duplicate files, and writes the smaller copy below OUTPUT, with
// the same rules, messages and report as the wizard; or takes files named one
// by one and writes them straight into OUTPUT.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "CliFrontEnd.h"
#include "CliReport.h"
#include "CliVersion.h"
#include "Conform.h"
#include "Duplicates.h"
#include "ExtLists.h"
#include "FileInputs.h"
#include "InputScan.h"
#include "OutputFolder.h"
#include "Results.h"
#include "RunPlan.h"
#include "RunSummary.h"
#include "Work.h"
#include "WinUtils.h"

namespace {

using Cli::kExitOk;
using Cli::kExitUnusable;

void PrintReport(const Work::QRun& run, const InputScan::QInputPage& page, bool json) {
  const Results::QRunSummary s = RunSummary::Make(run, page);
  if (json) {
    std::fputs(CliReport::ReportJson(s, page.items).c_str(), stdout);
    return;
  }
  std::fputs(CliReport::ReportText(s).c_str(), stdout);
}

// --dry-run: names the run folder and tells per file what the run would do,
// without creating a folder or writing a file.
int DryRun(const Cli::Arguments& args, const InputScan::QInputPage& page, const Duplicates::QDupPage& dups,
           const ExtLists::QExtLists& lists, const std::string& output, bool flat, Cli::CliDialogs& dialogs) {
  const std::string runFolder = flat ? output : OutputFolder::NameRunFolder(page.inputFolder, output, dialogs);
  if (runFolder.empty()) return kExitUnusable;
  const RunPlan::QPlan plan =
      RunPlan::MakePlan(page.items, page.inputFolder, RunOptions::Make(args.options, lists), &dups);
  const std::string text = args.json ? CliReport::PlanJson(plan, page.inputFolder, runFolder)
                                     : CliReport::PlanText(plan, runFolder);
  std::fputs(text.c_str(), stdout);
  return kExitOk;
}

// The folder form: scans INPUT-FOLDER, leaves out duplicates and checks
// OUTPUT with the wizard's rules. False (after telling why) when unusable.
bool PrepareFolder(const Cli::Arguments& args, const ExtLists::QExtLists& lists, InputScan::QInputPage& page,
                   Duplicates::QDupPage& dups, const std::string& output, Cli::CliDialogs& dialogs) {
  // Input: scan the folder.
  page.inputFolder = InputScan::ExpandInputPath(args.input);
  if (!WinUtils::FolderExists(page.inputFolder)) {
    dialogs.ShowError(InputScan::kMissingFolderText);
    return false;
  }
  InputScan::Scan(page);
  if (page.items.empty()) {
    dialogs.ShowError(InputScan::kNoFilesText);
    return false;
  }

  // Duplicates: every copy but the original is left out.
  if (args.findDuplicates) {
    Duplicates::FindDuplicates(page.items, lists.readable, dups, dialogs);
    int32_t left = 0;
    for (const auto& d : dups.dups) left += d.IsOriginal ? 0 : 1;
    if (left > 0 && !args.quiet)
      std::fprintf(stderr, "%s duplicate file(s) left out.\n", WinUtils::FormatThousands(left).c_str());
  }
  InputScan::CountKept(page.items, page.totals);

  // Output folder: the same rules as the wizard's output page.
  OutputFolder::Validation check = OutputFolder::Validate(page.inputFolder, output);
  if (check.state == OutputFolder::State::Invalid) {
    dialogs.ShowError(check.message);
    return false;
  }
  return true;
}

// The file form: lists the files as given (no duplicate search) and checks
// OUTPUT, which they go straight into.
bool PrepareFiles(const Cli::Arguments& args, const ExtLists::QExtLists& lists, InputScan::QInputPage& page,
                  const std::string& output, Cli::CliDialogs& dialogs) {
  const std::string error = FileInputs::ListFiles(args.inputs, page);
  if (!error.empty()) {
    dialogs.ShowError(error);
    return false;
  }
  OutputFolder::Validation check = FileInputs::ValidateOutput(page.items, output, lists.readable);
  if (check.state == OutputFolder::State::Invalid) {
    dialogs.ShowError(check.message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  Cli::Arguments args = Cli::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (args.help) {
    std::printf("%s", Cli::UsageText().c_str());
    return kExitOk;
  }
  if (args.version) {
    std::printf("%s", CliVersion::VersionText("pressola-cli").c_str());
    return kExitOk;
  }
  if (!args.error.empty()) {
    std::fprintf(stderr, "pressola-cli: %s\nTry 'pressola-cli --help'.\n", args.error.c_str());
    return kExitUnusable;
  }

  Conform::BindLibraries();
  const ExtLists::QExtLists lists = ExtLists::BuildExtensionLists();
  Cli::CliDialogs dialogs(stderr, args.stopOnError);
  Cli::CliProgress progress(stderr, args.quiet);
  dialogs.SetLineClearer([&progress] { progress.ClearLine(); });

  InputScan::QInputPage page;
  page.includeSubfolders = args.includeSubfolders;
  page.convertibleList = lists.convertible;
  Duplicates::QDupPage dups;
  // One folder, or files named one by one that go straight into OUTPUT.
  const bool flat = !(args.inputs.size() == 1 && FileInputs::NamesFolder(args.input, lists.readable));
  // Absolute like the input, so the report names the folder wherever it is read.
  std::string output = InputScan::ExpandInputPath(WinUtils::Trim(args.output));
  if (flat) {
    if (!PrepareFiles(args, lists, page, output, dialogs)) return kExitUnusable;
  } else if (!PrepareFolder(args, lists, page, dups, output, dialogs)) {
    return kExitUnusable;
  }
  if (OutputFolder::FreeSpaceLineFor(output, page.totals.KeptSize).notEnough)
    dialogs.ShowWarning(OutputFolder::kNotEnoughSpaceWarning);
  if (args.dryRun) return DryRun(args, page, dups, lists, output, flat, dialogs);

  Cli::InstallInterruptHandler();
  Work::QRun run(dialogs, progress);
  progress.Attach(&run);
  dialogs.SetRunStats(&run.Stats());
  Work::QRun::Job job = Work::QRun::JobFor(page, output, args.options, lists, args.jobs, args.maxMemory);
  job.flat = flat;
  RunPhase phase = run.Work_Perform(job);
  if (phase == RunPhase::Idle) return kExitUnusable;

  PrintReport(run, page, args.json);
  Conform::FreeLibraries();
  return Cli::RunExitStatus(phase, progress.Interrupted(), dialogs.Failures(), run.Stats());
}
