// OutputChoice: the output folder page's state around the OutputFolder rules.
#include "OutputChoice.h"

#include "InputScan.h"
#include "Settings.h"
#include "WinUtils.h"

namespace OutputChoice {
namespace {

std::string InputOf(const QOutputPage& page) { return page.inputFolder ? page.inputFolder() : std::string(); }
int64_t KeptOf(const QOutputPage& page) { return page.keptSize ? page.keptSize() : 0; }

}  // namespace

void Init(QOutputPage& page, RegWrap::QRegistry* store) {
  page.lastUsedFolder = Settings::ReadOutputLastUsedFolder(store);
  page.state = OutputFolder::State::Invalid;
}

void Reset(QOutputPage& page, DialogService& dialogs) { SetFolder(page, page.lastUsedFolder, false, dialogs); }

void Close(const QOutputPage& page, RegWrap::QRegistry* store) {
  Settings::WriteOutputLastUsedFolder(store, page.lastUsedFolder);
}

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
    OutputFolder::Validation v = OutputFolder::Validate(InputOf(page), folder);
    page.state = v.state;
    if (v.state == OutputFolder::State::Invalid) {
      dialogs.ShowWarning(v.message);
      return false;
    }
  }
  page.folder = folder;
  if (!folder.empty()) page.lastUsedFolder = folder;
  RefreshFreeSpace(page, validate, dialogs);
  return true;
}

void DropPath(QOutputPage& page, const std::string& path, DialogService& dialogs) {
  SetFolder(page, path, true, dialogs);
}

OutputFolder::FreeSpaceLine RefreshFreeSpace(const QOutputPage& page, bool warn, DialogService& dialogs) {
  OutputFolder::FreeSpaceLine line = OutputFolder::FreeSpaceLineFor(page.folder, KeptOf(page));
  if (page.showFreeSpace) page.showFreeSpace(line);
  if (warn && line.notEnough) dialogs.ShowWarning(OutputFolder::kNotEnoughSpaceWarning);
  return line;
}

void Browse(QOutputPage& page, DialogService& dialogs) {
  std::string folder = WinUtils::NormalizeFolder(page.lastUsedFolder);
  if (!dialogs.BrowseForFolder(kBrowseTitle, folder, true)) return;
  SetFolder(page, folder, true, dialogs);
  page.lastUsedFolder = InputScan::ExpandInputPath(folder);
}

void Explore(const QOutputPage& page, DialogService& dialogs) {
  if (!WinUtils::FolderExists(page.folder)) return;
  std::string target =
      WinUtils::NearestExistingFolder(OutputFolder::RunFolderFor(InputOf(page), page.folder));
  InputScan::ExploreFolder(target, dialogs);
}

bool CanLeave(QOutputPage& page, int from, int to, DialogService& dialogs) {
  if (to <= from) return true;
  if (Validate(page, true, dialogs) != OutputFolder::State::Invalid) return true;
  Browse(page, dialogs);
  return false;
}

}  // namespace OutputChoice
