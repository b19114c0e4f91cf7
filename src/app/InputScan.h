// InputScan: the input folder page's model. The input list (one QItemData per
// file found), the scan totals, the scan itself, the page's status texts and
// its rule for moving on. Questions and messages go through DialogService.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DialogService.h"
#include "DupContent.h"

namespace InputScan {

// One scanned file.
struct QItemData {
  std::string FileName;  // with extension, without folder
  std::string Folder;    // full folder path ending in "/"
  std::string Ext;       // from the last dot, with the dot, lower-cased; "" for none
  int64_t Size = 0;
  uint32_t Attributes = 0;
  double Created = 0, Modified = 0, Accessed = 0;  // local date-time values
  int32_t ListIndex = 0;  // position in the input list
  uint64_t Inode = 0;     // reading order for the duplicate search
  bool Keep = true;       // takes part in the run
  // The first bytes the duplicate search read, if it kept them.
  std::shared_ptr<const DupContent::QKeptHead> KeptHead;
  // Run fields, reset before each run.
  bool Processed = false;
  bool Failed = false;
  bool Converted = false;
  int64_t OutputSize = 0;
  std::string Note;

  std::string FullPath() const { return Folder + FileName; }
  void ResetRunFields();
};

using QInputList = std::vector<QItemData>;

struct QScanTotals {
  int64_t TotalInputSize = 0;
  int32_t ShortcutCount = 0;     // ".lnk" entries the name filter left out
  int32_t OptimizableCount = 0;  // entries whose extension is convertible
  int64_t KeptSize = 0;          // sum of Size over entries with Keep
};

// The page: its controls' state and what the other pages read from it.
struct QInputPage {
  std::string inputFolder;        // edInputFolder, already trimmed and expanded
  bool includeSubfolders = true;  // chkInputIncludeSubs
  std::string lastUsedFolder;     // start folder of Browse
  std::string convertibleList;    // ExtLists::QExtLists::convertible
  QInputList items;
  QScanTotals totals;
  bool duplicatesStale = true;    // the duplicates page must search again
  // Receives the status line (labInputStatus; "" hides it). Optional.
  std::function<void(const std::string&)> showStatus;
  // Called after every rescan; the owner of the run resets its state here,
  // since the last run's statistics no longer describe the list. Optional.
  std::function<void()> rescanned;
  // Scans for SetInputFolder (and so for Browse and for Next without a
  // folder). A front end that shows the scan (busy cursor, the controls that
  // need a folder) puts its one scan here and calls Rescan from it, so every
  // way into a scan looks the same. Optional: Rescan is used without it.
  std::function<void()> rescanner;
};

// Texts of the page.
inline constexpr char kCountingFilesText[] = "Counting files...";
inline constexpr char kScanningFolderText[] = "Scanning input folder...";
inline constexpr char kBrowseTitle[] = "Choose Input Folder";
inline constexpr char kNoFilesText[] = "No input files found.";
inline constexpr char kNoOptimizableText[] = "No optimizable files found.";
inline constexpr char kShortcutSuffix[] = " Shortcut files/folders weren't followed.";
inline constexpr char kMissingFolderText[] = "The folder you selected doesn't exist. Please choose another folder.";
inline constexpr char kNothingToOptimizeText[] = "Nothing to optimize in that folder. Are you sure you wish to continue?";
inline constexpr char kPageTitle[] = "Choose input folder";
inline constexpr char kPageQuickHelp[] = "Click \"Browse\" to choose the folder containing your photos";

// Trims blanks and control characters at both ends and makes the path absolute
// (relative to the working folder), with "." and ".." parts resolved as text.
std::string ExpandInputPath(const std::string& path);

// Sets the input folder (trimmed and expanded) and rescans.
void SetInputFolder(QInputPage& page, const std::string& path);
// Scans again, marks the duplicate search stale and tells `rescanned`.
void Rescan(QInputPage& page);
// Empties the list and totals, then scans the input folder when there is one.
void Scan(QInputPage& page);

// Appends the files of `folder` (ending in "/") to `items`: files of a folder
// before those of its subfolders, subfolders depth first in listing order.
// With `recurse` false subfolders are ignored. Folders reached through
// symbolic links are entered, but never one already visited (same device
// and inode), so a link back to an ancestor cannot loop.
void ScanFolder(const std::string& folder, bool recurse, const std::string& convertibleList,
                QInputList& items, QScanTotals& totals);
// The name filter: false for "", ".", "..", desktop.ini, thumbs.db and the
// extensions .$$$ and .lnk, in any letter case.
bool PassesNameFilter(const std::string& name);

void CountKept(const QInputList& items, QScanTotals& totals);
bool HasOptimizable(const QInputList& items, const std::string& convertibleList);
void ResetRunFields(QInputList& items);

// The status line for the current state.
std::string InputStatusText(const QInputPage& page);
void ShowInputStatus(const QInputPage& page);

// May the wizard go from page `from` to page `to`?
bool CanLeave(QInputPage& page, int from, int to, DialogService& dialogs);
// The Browse button: lets the user choose a folder and rescans on OK.
void BrowseInputFolder(QInputPage& page, DialogService& dialogs);
// Shows a folder in the file manager; for a path that is no folder, its
// folder part (up to the last "/").
void ExploreFolder(const std::string& path, DialogService& dialogs);

}  // namespace InputScan
