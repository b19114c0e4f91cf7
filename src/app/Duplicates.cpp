// Duplicates: the duplicate search and the duplicates list.
//
// The search sorts the readable files so that files of equal size and nearly
// equal modification time are neighbours; each file, taken in that order as
// an original, claims the later files of equal content whose time is within
// 1/100 s of its own. Three details make it sound and fast where a literal
// reading would not be:
//  - The sort key counts whole hundredths of a second. "Equal when less than
//    1/100 s apart" is not transitive, so it cannot order a sort; the walk
//    instead looks past neighbours that are too far apart until the next
//    hundredth after the original's is passed, so no pair within 1/100 s is
//    missed.
//  - Equal content is decided byte for byte (DupContent), never by sampled
//    checksums alone, so a different photo whose sampled blocks happen to
//    agree is not left out of the run.
//  - Content is settled once per file before any grouping: only files that
//    have a partner of equal size and time are read, each at most once per
//    stage, in parallel and in inode order. Grouping then walks only the
//    members of each content class, so a large set of same-size, same-time
//    files that all differ costs one pass, not one comparison per pair. The
//    groups, originals, marks and progress texts are those of the pairwise
//    walk; an unreadable file is asked about once, before any mark is set.
#include "Duplicates.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "DupContent.h"
#include "ExtLists.h"
#include "WinUtils.h"

namespace Duplicates {

namespace {

using InputScan::QInputList;
using InputScan::QItemData;

constexpr double kHundredthsPerDay = 8640000.0;

const QRgb kTitleGreen{0, 128, 64};
const QRgb kTitleFound{160, 96, 32};

int64_t Hundredths_(double days) { return static_cast<int64_t>(std::floor(days * kHundredthsPerDay)); }

// Trunc((b - a) * 8640000) == 0: the two times are less than 1/100 s apart.
bool SameHundredth_(double a, double b) { return std::trunc((b - a) * kHundredthsPerDay) == 0; }

struct Candidate_ {
  QItemData* item;
  int64_t modified;  // whole hundredths
  int64_t created;
};

bool SortsBefore_(const Candidate_& x, const Candidate_& y) {
  if (x.item->Size != y.item->Size) return x.item->Size > y.item->Size;
  if (x.modified != y.modified) return x.modified < y.modified;
  if (x.created != y.created) return x.created < y.created;
  if (x.item->Modified != y.item->Modified) return x.item->Modified < y.item->Modified;
  if (x.item->Created != y.item->Created) return x.item->Created < y.item->Created;
  return x.item->ListIndex < y.item->ListIndex;
}

// Which sorted candidates can take part in a group at all: a non-empty file
// with another file of its size less than 1/100 s away. Since
// (b - a) × 8640000 grows with b, the nearest times on either side decide.
std::vector<bool> HasPartner_(const std::vector<Candidate_>& cands) {
  std::vector<bool> partner(cands.size(), false);
  std::vector<size_t> order;
  for (size_t i = 0; i < cands.size();) {
    size_t j = i;
    while (j < cands.size() && cands[j].item->Size == cands[i].item->Size) ++j;
    if (cands[i].item->Size > 0 && j - i >= 2) {
      order.resize(j - i);
      std::iota(order.begin(), order.end(), i);
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t x, size_t y) { return cands[x].item->Modified < cands[y].item->Modified; });
      for (size_t k = 0; k + 1 < order.size(); ++k) {
        if (SameHundredth_(cands[order[k]].item->Modified, cands[order[k + 1]].item->Modified))
          partner[order[k]] = partner[order[k + 1]] = true;
      }
    }
    i = j;
  }
  return partner;
}

bool AskContinue_(DialogService& dialogs, const std::string& path) {
  return dialogs.AskYesNo(DialogService::Question::CannotReadFile, CannotReadQuestion(path),
                          DialogService::DefaultButton::No) == DialogService::Answer::Yes;
}

}  // namespace

std::string CannotReadQuestion(const std::string& path) {
  return "File \"" + path + "\" cannot be read. Continue scanning folders?";
}

SearchResult FindDuplicates(QInputList& items, const std::string& readableList, QDupPage& page,
                            DialogService& dialogs, const ProgressFn& progress) {
  page.dups.clear();
  page.DupCount = 0;
  if (items.size() < 2) return SearchResult::Searched;

  for (QItemData& item : items) item.KeptHead.reset();  // an earlier search's
  std::vector<Candidate_> cands;
  for (QItemData& item : items)
    if (ExtLists::InList(item.Ext, readableList))
      cands.push_back({&item, Hundredths_(item.Modified), Hundredths_(item.Created)});
  if (cands.size() < 2) return SearchResult::Searched;
  std::sort(cands.begin(), cands.end(), SortsBefore_);

  // Settle the content of every file that has a partner. Files may share a
  // class only within a chain of equal size whose times are at most one
  // hundredth apart from neighbour to neighbour: no walk reaches further.
  const std::vector<bool> partner = HasPartner_(cands);
  std::vector<DupContent::QContentFile> files;
  std::vector<int32_t> fileOf(cands.size(), -1);
  int32_t chain = 0;
  for (size_t i = 0; i < cands.size(); ++i) {
    if (i > 0 && (cands[i].item->Size != cands[i - 1].item->Size || cands[i].modified > cands[i - 1].modified + 1))
      ++chain;
    if (!partner[i]) continue;
    fileOf[i] = static_cast<int32_t>(files.size());
    files.push_back({cands[i].item->FullPath(), cands[i].item->Inode, chain});
  }
  // The first bytes read are kept for the run's identification.
  std::vector<std::shared_ptr<const DupContent::QKeptHead>> heads;
  const std::vector<int32_t> classOf = DupContent::ClassifyByContent(files, 0, &heads);
  for (size_t i = 0; i < cands.size(); ++i)
    if (fileOf[i] >= 0) cands[i].item->KeptHead = std::move(heads[static_cast<size_t>(fileOf[i])]);

  // An unreadable file matches nothing; the user may stop the whole search.
  for (size_t i = 0; i < cands.size(); ++i)
    if (fileOf[i] >= 0 && classOf[fileOf[i]] == DupContent::kUnreadable &&
        !AskContinue_(dialogs, cands[i].item->FullPath()))
      return SearchResult::Abandoned;

  // The members of each content class in sort order, and each candidate's
  // place among them.
  std::vector<std::vector<size_t>> members(files.size());
  std::vector<size_t> place(cands.size(), 0);
  for (size_t i = 0; i < cands.size(); ++i) {
    if (fileOf[i] < 0 || classOf[fileOf[i]] == DupContent::kUnreadable) continue;
    auto& m = members[static_cast<size_t>(classOf[fileOf[i]])];
    place[i] = m.size();
    m.push_back(i);
  }

  struct Mark_ {
    bool marked = false;
    bool isOriginal = true;
  };
  std::vector<Mark_> marks(cands.size());
  int64_t confirmed = 0;
  for (size_t q = 0; q < cands.size(); ++q) {
    if (marks[q].marked || fileOf[q] < 0 || classOf[fileOf[q]] == DupContent::kUnreadable) continue;
    const auto& m = members[static_cast<size_t>(classOf[fileOf[q]])];
    for (size_t k = place[q] + 1; k < m.size(); ++k) {
      size_t r = m[k];
      if (cands[r].modified > cands[q].modified + 1) break;
      if (marks[r].marked || !SameHundredth_(cands[q].item->Modified, cands[r].item->Modified)) continue;
      if (!marks[q].marked) ++confirmed;
      ++confirmed;
      if (progress) progress(kConfirmingText + WinUtils::FormatThousands(confirmed));
      marks[q] = {true, true};
      marks[r] = {true, false};
    }
  }

  for (size_t i = 0; i < cands.size(); ++i) {
    if (!marks[i].marked) continue;
    QItemData& item = *cands[i].item;
    page.dups.push_back({item.ListIndex, true, marks[i].isOriginal});
    item.Keep = marks[i].isOriginal;
  }
  page.DupCount = static_cast<int32_t>(page.dups.size());
  return SearchResult::Searched;
}

bool EnsureSearched(InputScan::QInputPage& input, const std::string& readableList, QDupPage& page,
                    DialogService& dialogs, const ProgressFn& progress) {
  if (!input.duplicatesStale) return false;
  input.duplicatesStale = false;
  FindDuplicates(input.items, readableList, page, dialogs, progress);
  return true;
}

void SearchAgain(InputScan::QInputPage& input, const std::string& readableList, QDupPage& page,
                 DialogService& dialogs, const ProgressFn& progress) {
  InputScan::Rescan(input);
  EnsureSearched(input, readableList, page, dialogs, progress);
}

namespace {
QItemData* RowItem_(QInputList& items, const QDupPage& page, int32_t row) {
  if (row < 0 || row >= static_cast<int32_t>(page.dups.size())) return nullptr;
  int32_t index = page.dups[row].ItemIndex;
  if (index < 0 || index >= static_cast<int32_t>(items.size())) return nullptr;
  return &items[index];
}
const QItemData* RowItem_(const QInputList& items, const QDupPage& page, int32_t row) {
  return RowItem_(const_cast<QInputList&>(items), page, row);
}
}  // namespace

void MarkAll(QInputList& items, const QDupPage& page, bool value) {
  if (page.DupCount <= 0) return;
  for (int32_t row = 0; row < static_cast<int32_t>(page.dups.size()); ++row)
    if (QItemData* item = RowItem_(items, page, row)) item->Keep = value;
}

void SetRowKeep(QInputList& items, const QDupPage& page, int32_t row, bool checked) {
  if (QItemData* item = RowItem_(items, page, row)) item->Keep = checked;
}

bool RowChecked(const QInputList& items, const QDupPage& page, int32_t row) {
  const QItemData* item = RowItem_(items, page, row);
  return item && item->Keep;
}

std::string CellText(const QInputList& items, const QDupPage& page, int32_t row, int32_t column) {
  const QItemData* item = RowItem_(items, page, row);
  if (!item) return {};
  switch (column) {
    case kColName: return (page.dups[row].IsOriginal ? "" : "  ") + item->FileName;
    case kColFolder: return item->Folder;
    case kColSize: return WinUtils::FormatByteSize(item->Size);
    case kColDate: return WinUtils::FormatDate("-", item->Created);
    default: return {};
  }
}

std::vector<int32_t> ColumnWidths(int32_t clientWidth) {
  double w = std::max(0, clientWidth - 160);
  // Rounding half to even, the rounding of the toolkit this layout came from.
  return {static_cast<int32_t>(std::nearbyint(w * 0.31)), static_cast<int32_t>(std::nearbyint(w * 0.62)), 80, 80};
}

QRgb WantedTextColor(bool keep, bool focusedWithFocus) {
  if (focusedWithFocus) return keep ? QRgb{128, 255, 128} : QRgb{255, 192, 128};
  return keep ? QRgb{0, 128, 0} : QRgb{128, 0, 0};
}

int32_t Luminance(const QRgb& c) { return static_cast<int32_t>(0.299 * c.r + 0.587 * c.g + 0.114 * c.b); }

QRgb ReadableTextColor(QRgb c, const QRgb& background) {
  const int32_t lb = Luminance(background);
  auto clamp = [](double v) { return static_cast<int32_t>(std::clamp(v, 0.0, 255.0)); };
  // Each step moves every channel by at least one toward the chosen end, so
  // the loop ends; the cap only guards against a mistake.
  for (int step = 0; step < 1024 && std::abs(lb - Luminance(c)) < 64; ++step) {
    bool lighter = Luminance(c) > lb;
    double f = lighter ? (lb + 64 >= 256 ? 0.8 : 1.1) : (lb - 64 < 0 ? 1.5 : 0.9);
    int32_t add = f >= 1 ? 1 : -1;
    for (int32_t* ch : {&c.r, &c.g, &c.b}) {
      int32_t v = std::clamp(*ch + add, 0, 255);
      *ch = clamp(std::nearbyint(v * f));
    }
  }
  return c;
}

QDupPageView DupPageView(bool found, bool searching) {
  QDupPageView v;
  v.nextEnabled = !searching;
  v.showDupsImage = found;
  v.showNoneImage = !found;
  v.showList = found && !searching;
  if (searching) {
    v.title = "Searching for duplicates...";
    v.titleColor = kTitleGreen;
  } else if (!found) {
    v.title = "No duplicate images found";
    v.titleColor = kTitleGreen;
  } else {
    v.title = "Duplicates found";
    v.titleColor = kTitleFound;
  }
  v.listTitle = v.showList
                    ? "List of originals (checked) and their duplicates (unchecked). Only checked files are kept."
                    : "";
  return v;
}

std::string EnterQuickHelp(const QDupPage& page) {
  return page.DupCount <= 0 ? "Press \"Next\" to continue" : "Displaying duplicate files";
}

void PreviewFocused(const QInputList& items, const QDupPage& page, int32_t focusedRow,
                    const std::string& readableList, DialogService& dialogs) {
  const QItemData* item = RowItem_(items, page, focusedRow);
  if (!item) {
    dialogs.ShowWarning(kPreviewHint);
    return;
  }
  OpenOrExplore(item->FullPath(), readableList, dialogs);
}

void OpenOrExplore(const std::string& path, const std::string& readableList, DialogService& dialogs) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (ExtLists::InList(ExtLists::LowerExt(name), readableList))
    dialogs.OpenTarget(path);
  else
    InputScan::ExploreFolder(path, dialogs);
}

}  // namespace Duplicates
