// Duplicates: the duplicates page's model. Finds groups of byte-identical
// files in the input list, keeps one original per group and unmarks the
// others, and supplies the list's cell texts, check marks and text colours.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DialogService.h"
#include "InputScan.h"

namespace Duplicates {

struct QDupEntry {
  int32_t ItemIndex = 2147483647;  // QItemData.ListIndex of the file
  bool Marked = false;             // belongs to a group (always, once listed)
  bool IsOriginal = true;
};

using QDupArray = std::vector<QDupEntry>;

struct QDupPage {
  QDupArray dups;  // originals, each followed by its duplicates; largest files first
  int32_t DupCount = 0;
};

// Receives the quick-help text while the search confirms duplicates.
using ProgressFn = std::function<void(const std::string&)>;

enum class SearchResult {
  Searched,   // the list holds what was found (possibly nothing)
  Abandoned,  // the user stopped at an unreadable file: empty list, no marks changed
};

inline constexpr char kConfirmingText[] = "Confirming duplicates: ";
inline constexpr char kPreviewHint[] = "Select one of the files in the list, then click \"Preview\".";
// The question for a file that cannot be read; "<path>" stands for the path.
std::string CannotReadQuestion(const std::string& path);

// Searches the input list. Only files whose extension is in `readableList`
// take part; files of equal size and modification time (to 1/100 s) are
// compared by fingerprint and then byte for byte, so a file is marked as a
// duplicate only when it is an exact copy of its original. The original of a
// group is the earliest created. On success `Keep` of every grouped file is
// set to IsOriginal; other files are untouched.
SearchResult FindDuplicates(InputScan::QInputList& items, const std::string& readableList, QDupPage& page,
                            DialogService& dialogs, const ProgressFn& progress = {});

// Searches when a rescan made the last result stale; true when it searched.
bool EnsureSearched(InputScan::QInputPage& input, const std::string& readableList, QDupPage& page,
                    DialogService& dialogs, const ProgressFn& progress = {});
// "Mark Auto": rescan the input folder, which discards all marks, and search.
void SearchAgain(InputScan::QInputPage& input, const std::string& readableList, QDupPage& page,
                 DialogService& dialogs, const ProgressFn& progress = {});

// Sets Keep of every listed file (files outside the list are untouched).
void MarkAll(InputScan::QInputList& items, const QDupPage& page, bool value);
// The user toggled a row's check box.
void SetRowKeep(InputScan::QInputList& items, const QDupPage& page, int32_t row, bool checked);
bool RowChecked(const InputScan::QInputList& items, const QDupPage& page, int32_t row);

// The list's columns.
enum Column { kColName = 0, kColFolder = 1, kColSize = 2, kColDate = 3 };
inline constexpr const char* kColumnCaptions[] = {"File name", "Folder", "File size", "Date (ymd)"};
std::string CellText(const InputScan::QInputList& items, const QDupPage& page, int32_t row, int32_t column);
// Widths of the four columns for a list `clientWidth` pixels wide.
std::vector<int32_t> ColumnWidths(int32_t clientWidth);

// Colours ------------------------------------------------------------------
struct QRgb {
  int32_t r = 0, g = 0, b = 0;
  bool operator==(const QRgb&) const = default;
};
// Green for a kept file, dark red otherwise; lighter variants on the focused
// row while the list has the keyboard focus.
QRgb WantedTextColor(bool keep, bool focusedWithFocus);
int32_t Luminance(const QRgb& c);
// Moves `wanted` away from `background` until their luminances differ by 64.
QRgb ReadableTextColor(QRgb wanted, const QRgb& background);

// Page presentation ----------------------------------------------------------
struct QDupPageView {
  bool nextEnabled;
  bool showDupsImage;    // imgDups
  bool showNoneImage;    // imgDupsNone
  bool showList;         // the list and its four buttons
  std::string title;
  QRgb titleColor;
  std::string listTitle;  // labDupListTitle
};
QDupPageView DupPageView(bool found, bool searching);
std::string EnterQuickHelp(const QDupPage& page);

// Preview of the focused row (-1: none): a warning without a row, else the
// file opened in its viewer, or its folder for files that are no pictures.
void PreviewFocused(const InputScan::QInputList& items, const QDupPage& page, int32_t focusedRow,
                    const std::string& readableList, DialogService& dialogs);
void OpenOrExplore(const std::string& path, const std::string& readableList, DialogService& dialogs);

}  // namespace Duplicates
