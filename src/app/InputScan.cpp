// InputScan: the input folder page's model and the folder scan.
//
// The scan walks with an explicit stack instead of recursion, so a deep tree
// cannot exhaust the call stack; subfolders are pushed in reverse listing
// order, which visits them depth first in listing order, after all files of
// their parent. Each folder's listing is read to its end and closed before
// its subfolders are entered, so at most one folder is open at a time.
// Symbolic links to folders are followed; the set of visited (device, inode)
// pairs is checked when a folder is entered, so whichever path reaches a
// folder first in scan order wins and a link back to an ancestor is skipped.
#include "InputScan.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <utility>

#include "ExtLists.h"
#include "WinUtils.h"

namespace InputScan {

namespace {

bool EqualsNoCase_(const std::string& a, const std::string& lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (c != lowerB[i]) return false;
  }
  return true;
}

bool IsBlankOrControl_(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

void QItemData::ResetRunFields() {
  Processed = false;
  Failed = false;
  Converted = false;
  OutputSize = 0;
  Note.clear();
}

std::string ExpandInputPath(const std::string& path) {
  size_t first = 0, last = path.size();
  while (first < last && IsBlankOrControl_(path[first])) ++first;
  while (last > first && IsBlankOrControl_(path[last - 1])) --last;
  std::string text = path.substr(first, last - first);
  if (text.empty()) return text;
  try {
    std::filesystem::path p(text);
    if (p.is_relative()) p = std::filesystem::current_path() / p;
    return p.lexically_normal().string();
  } catch (...) {
    return text;  // no working folder: keep the text as typed
  }
}

bool PassesNameFilter(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (EqualsNoCase_(name, "desktop.ini") || EqualsNoCase_(name, "thumbs.db")) return false;
  std::string ext = ExtLists::LowerExt(name);
  return ext != ".$$$" && ext != ".lnk";
}

void ScanFolder(const std::string& folder, bool recurse, const std::string& convertibleList,
                QInputList& items, QScanTotals& totals) {
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<std::string> pending{WinUtils::AddBackslash(folder)};
  while (!pending.empty()) {
    std::string current = std::move(pending.back());
    pending.pop_back();
    struct stat st {};
    if (::stat(current.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) continue;

    std::vector<std::string> subfolders;
    WinUtils::QSearchRec32 rec;
    bool found = WinUtils::SearchFirst(current + "*.*", WinUtils::kMaskFilesAndFolders, rec);
    for (; found; found = WinUtils::SearchNext(rec)) {
      if (!PassesNameFilter(rec.name)) {
        if (ExtLists::LowerExt(rec.name) == ".lnk") ++totals.ShortcutCount;
        continue;
      }
      if (rec.attributes & WinUtils::kAttrDirectory) {
        if (recurse) subfolders.push_back(current + rec.name + "/");
        continue;
      }
      // Only regular files (a link's target counts): never a pipe or device,
      // which the run could not read or copy.
      if (!S_ISREG(rec.findData.st.st_mode)) continue;
      QItemData item;
      item.FileName = rec.name;
      item.Folder = current;
      item.Ext = ExtLists::LowerExt(rec.name);
      item.Size = rec.size;
      item.Attributes = rec.attributes;
      item.Created = rec.created;
      item.Modified = rec.modified;
      item.Accessed = rec.accessed;
      item.ListIndex = static_cast<int32_t>(items.size());
      item.Inode = rec.findData.st.st_ino;
      totals.TotalInputSize += item.Size;
      if (ExtLists::InList(item.Ext, convertibleList)) ++totals.OptimizableCount;
      items.push_back(std::move(item));
    }
    WinUtils::SearchClose(rec);
    pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
  }
}

void Scan(QInputPage& page) {
  page.totals = QScanTotals{};
  page.items.clear();
  if (page.inputFolder.empty()) return;
  ScanFolder(WinUtils::AddBackslash(page.inputFolder), page.includeSubfolders, page.convertibleList, page.items,
             page.totals);
  CountKept(page.items, page.totals);
}

void Rescan(QInputPage& page) {
  if (page.showStatus) page.showStatus(kCountingFilesText);
  Scan(page);
  ShowInputStatus(page);
  page.duplicatesStale = true;
  if (page.rescanned) page.rescanned();
}

void SetInputFolder(QInputPage& page, const std::string& path) {
  page.inputFolder = ExpandInputPath(path);
  if (page.rescanner)
    page.rescanner();
  else
    Rescan(page);
}

void CountKept(const QInputList& items, QScanTotals& totals) {
  totals.KeptSize = 0;
  for (const QItemData& item : items)
    if (item.Keep) totals.KeptSize += item.Size;
}

bool HasOptimizable(const QInputList& items, const std::string& convertibleList) {
  for (const QItemData& item : items)
    if (ExtLists::InList(item.Ext, convertibleList)) return true;
  return false;
}

void ResetRunFields(QInputList& items) {
  for (QItemData& item : items) item.ResetRunFields();
}

std::string InputStatusText(const QInputPage& page) {
  if (page.inputFolder.empty()) return {};
  if (page.items.empty()) return kNoFilesText;
  int32_t n = page.totals.OptimizableCount;
  if (n == 0) return kNoOptimizableText;
  std::string text = "Found " + WinUtils::FormatThousands(n) + " optimizable " + (n == 1 ? "file" : "files") +
                     ". Total folder size: " + WinUtils::FormatByteSize(page.totals.TotalInputSize) + ".";
  if (page.totals.ShortcutCount > 0) text += kShortcutSuffix;
  return text;
}

void ShowInputStatus(const QInputPage& page) {
  if (page.showStatus) page.showStatus(InputStatusText(page));
}

bool CanLeave(QInputPage& page, int from, int to, DialogService& dialogs) {
  if (from >= to) return true;
  if (page.inputFolder.empty()) {
    BrowseInputFolder(page, dialogs);
    return false;  // the user presses Next again after choosing
  }
  if (!WinUtils::FolderExists(page.inputFolder)) {
    dialogs.ShowError(kMissingFolderText);
    return false;
  }
  if (!HasOptimizable(page.items, page.convertibleList))
    return dialogs.AskYesNo(DialogService::Question::NothingToOptimize, kNothingToOptimizeText,
                            DialogService::DefaultButton::No) == DialogService::Answer::Yes;
  return true;
}

void BrowseInputFolder(QInputPage& page, DialogService& dialogs) {
  if (page.showStatus) page.showStatus(kScanningFolderText);
  std::string folder = WinUtils::NormalizeFolder(page.lastUsedFolder);
  if (dialogs.BrowseForFolder(kBrowseTitle, folder, false)) {
    SetInputFolder(page, folder);
    page.lastUsedFolder = folder;
  }
  ShowInputStatus(page);
}

void ExploreFolder(const std::string& path, DialogService& dialogs) {
  std::string target = path;
  if (!WinUtils::FolderExists(target)) {
    size_t slash = target.rfind('/');
    target = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  }
  if (!target.empty()) dialogs.OpenTarget(target);
}

}  // namespace InputScan
