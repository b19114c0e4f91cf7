// OutputChoice: the output folder page's state around the OutputFolder rules.
#include "OutputChoice.h"

#include <filesystem>
#include <system_error>

#include "InputScan.h"
#include "Settings.h"
#include "WinUtils.h"

namespace OutputChoice {
namespace {

// Without an input-page callback the input folder counts as empty and the kept size as 0, so the
// page still validates and shows free space on its own.
std::string InputOf(const QOutputPage& page) { return page.inputFolder ? page.inputFolder() : std::string(); }
int64_t KeptOf(const QOutputPage& page) { return page.keptSize ? page.keptSize() : 0; }

}  // namespace

// The state starts Invalid and stays so until Validate or a validating SetFolder runs, so CanLeave
// always validates before moving on.
void Init(QOutputPage& page, RegWrap::QRegistry* store) {
  page.lastUsedFolder = Settings::ReadOutputLastUsedFolder(store);
  page.state = OutputFolder::State::Invalid;
}

// Passing validate=false skips the unchanged-folder check and any refusal, so the last-used folder
// goes into the box silently, and the free-space line is refreshed without a shortage warning.
void Reset(QOutputPage& page, DialogService& dialogs) { SetFolder(page, page.lastUsedFolder, false, dialogs); }

void Close(const QOutputPage& page, RegWrap::QRegistry* store) {
  Settings::WriteOutputLastUsedFolder(store, page.lastUsedFolder);
}

// The result is stored in page.state even when no message is shown, so later callers see the
// latest verdict.
OutputFolder::State Validate(QOutputPage& page, bool messages, DialogService& dialogs) {
  OutputFolder::Validation v = OutputFolder::Validate(InputOf(page), page.folder);
  page.state = v.state;
  if (messages && v.state == OutputFolder::State::Invalid) dialogs.ShowWarning(v.message);
  return v.state;
}

bool SetFolder(QOutputPage& page, const std::string& path, bool validate, DialogService& dialogs) {
  std::string folder = InputScan::ExpandInputPath(path);
  if (validate) {
    // Paths are compared as they are: Linux names differ by letter case.
    if (folder == page.folder) return false;
    // A refused folder still overwrites page.state (Invalid) but leaves page.folder and
    // lastUsedFolder as they were.
    OutputFolder::Validation v = OutputFolder::Validate(InputOf(page), folder);
    page.state = v.state;
    if (v.state == OutputFolder::State::Invalid) {
      dialogs.ShowWarning(v.message);
      return false;
    }
  }
  page.folder = folder;
  // An empty folder is only possible without validation; it must not wipe the remembered Browse
  // start.
  if (!folder.empty()) page.lastUsedFolder = folder;
  // The warning follows the validate flag, so only user-driven changes can pop up the shortage
  // dialog.
  RefreshFreeSpace(page, validate, dialogs);
  return true;
}

bool DropPath(QOutputPage& page, const std::string& path, DialogService& dialogs) {
  const std::string expanded = InputScan::ExpandInputPath(path);
  std::error_code ec;
  // The error_code overload keeps a failing check from throwing; a path that does not exist yet
  // falls through to SetFolder, whose validation decides.
  if (std::filesystem::exists(expanded, ec) && !WinUtils::FolderExists(expanded)) {
    std::string text = kDroppedFileText;
    // kDroppedFileText must contain "%s"; its first occurrence is replaced by the quoted path.
    dialogs.ShowWarning(text.replace(text.find("%s"), 2, WinUtils::QuotePath(expanded)));
    return false;
  }
  return SetFolder(page, path, true, dialogs);
}

OutputFolder::FreeSpaceLine RefreshFreeSpace(const QOutputPage& page, bool warn, DialogService& dialogs) {
  OutputFolder::FreeSpaceLine line = OutputFolder::FreeSpaceLineFor(page.folder, KeptOf(page));
  if (page.showFreeSpace) page.showFreeSpace(line);
  if (warn && line.notEnough) dialogs.ShowWarning(OutputFolder::kNotEnoughSpaceWarning);
  return line;
}

void Browse(QOutputPage& page, DialogService& dialogs) {
  std::string folder = WinUtils::NormalizeFolder(page.lastUsedFolder);
  // A cancelled dialog leaves the folder, state and last-used folder untouched.
  if (!dialogs.BrowseForFolder(kBrowseTitle, folder, true)) return;
  SetFolder(page, folder, true, dialogs);
  // Set after SetFolder because SetFolder updates lastUsedFolder only for a folder it takes.
  page.lastUsedFolder = InputScan::ExpandInputPath(folder);
}

std::string FolderMissingText(const std::string& folder) {
  std::string text = kFolderMissingText;
  return text.replace(text.find("%s"), 2, WinUtils::QuotePath(folder));
}

void Explore(const QOutputPage& page, const std::string& runFolder, DialogService& dialogs) {
  if (page.folder.empty()) return;
  std::string target;
  // The separator appended here makes the test a true folder prefix: with output "/out", a run
  // folder "/out/pics (stamp)" matches, while "/outer/pics" does not.
  const std::string outputPrefix = WinUtils::AddBackslash(page.folder);
  if (!runFolder.empty() && runFolder.compare(0, outputPrefix.size(), outputPrefix) == 0)
    target = runFolder;  // the run's own folder, even when the plain name exists too
  else if (WinUtils::FolderExists(page.folder))
    target = WinUtils::NearestExistingFolder(OutputFolder::RunFolderFor(InputOf(page), page.folder));
  else
    target = page.folder;
  // Reached when the output folder itself is missing or the run folder has gone; the user gets an
  // info message instead.
  if (!WinUtils::FolderExists(target)) {
    dialogs.ShowInfo(FolderMissingText(target));
    return;
  }
  dialogs.OpenTarget(target);
}

void Explore(const QOutputPage& page, DialogService& dialogs) { Explore(page, std::string(), dialogs); }

bool CanLeave(QOutputPage& page, int from, int to, DialogService& dialogs) {
  // Moving back, or staying on the same page index, needs no valid folder.
  if (to <= from) return true;
  if (Validate(page, true, dialogs) != OutputFolder::State::Invalid) return true;
  // The page stays even when the dialog yields a valid folder; the user must press Next again.
  Browse(page, dialogs);
  return false;
}

}  // namespace OutputChoice
