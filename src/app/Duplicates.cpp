// Duplicates: the duplicate search and the duplicates list.
//
// The search sorts the readable files so that files of equal size and nearly
// equal modification time are neighbours, then compares each file only with
// the neighbours that follow it. Two details make it sound where a literal
// reading would not be:
//  - The sort key counts whole hundredths of a second. "Equal when less than
//    1/100 s apart" is not transitive, so it cannot order a sort; the walk
//    instead looks past neighbours that are too far apart until the next
//    hundredth after the original's is passed, so no pair within 1/100 s is
//    missed.
//  - A fingerprint samples at most three 64 KiB blocks (and its checksum is
//    weak), so equal fingerprints only nominate a pair; the files are then
//    compared byte for byte. Without that, a different photo whose sampled
//    blocks happen to agree would be left out of the run silently.
#include "Duplicates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "ExtLists.h"
#include "WinUtils.h"

namespace Duplicates {

namespace {

using InputScan::QInputList;
using InputScan::QItemData;

constexpr double kHundredthsPerDay = 8640000.0;
constexpr size_t kCompareChunk = 1 << 20;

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

// --- Byte-for-byte comparison ---------------------------------------------------

enum class Compare_ { Equal, Different, FirstUnreadable, SecondUnreadable };

class ReadOnlyFile_ {
 public:
  explicit ReadOnlyFile_(const std::string& path) {
    // O_NONBLOCK: a pipe put in a file's place must not hang the search.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) Close_();
    if (fd_ >= 0) size_ = st.st_size;
  }
  ~ReadOnlyFile_() { Close_(); }
  ReadOnlyFile_(const ReadOnlyFile_&) = delete;
  ReadOnlyFile_& operator=(const ReadOnlyFile_&) = delete;

  bool ok() const { return fd_ >= 0; }
  int64_t size() const { return size_; }
  // Fills up to `count` bytes; -1 on a read error, fewer at the end of file.
  ssize_t ReadFully(char* buf, size_t count) {
    size_t done = 0;
    while (done < count) {
      ssize_t got = ::read(fd_, buf + done, count - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
  }

 private:
  void Close_() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  int64_t size_ = 0;
};

Compare_ CompareFiles_(const std::string& first, const std::string& second) {
  ReadOnlyFile_ a(first);
  if (!a.ok()) return Compare_::FirstUnreadable;
  ReadOnlyFile_ b(second);
  if (!b.ok()) return Compare_::SecondUnreadable;
  if (a.size() != b.size()) return Compare_::Different;
  std::vector<char> bufA(kCompareChunk), bufB(kCompareChunk);
  for (;;) {
    ssize_t gotA = a.ReadFully(bufA.data(), bufA.size());
    if (gotA < 0) return Compare_::FirstUnreadable;
    ssize_t gotB = b.ReadFully(bufB.data(), bufB.size());
    if (gotB < 0) return Compare_::SecondUnreadable;
    if (gotA != gotB || std::memcmp(bufA.data(), bufB.data(), static_cast<size_t>(gotA)) != 0)
      return Compare_::Different;
    if (gotA == 0) return Compare_::Equal;
  }
}

// FastFileCRC without exceptions. `failed` tells an unreadable file (or, when
// computing, one that gives no fingerprint) from a plain mismatch.
bool Fingerprint_(const std::string& path, int mode, WinUtils::QFileFingerprint& fp, bool& failed) {
  failed = false;
  try {
    bool ok = WinUtils::FastFileCRC(path, mode, fp);
    if (mode == WinUtils::kCRCCompute && !ok) failed = true;
    return ok;
  } catch (const std::exception&) {
    failed = true;
    return false;
  }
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

  std::vector<Candidate_> cands;
  for (QItemData& item : items)
    if (ExtLists::InList(item.Ext, readableList))
      cands.push_back({&item, Hundredths_(item.Modified), Hundredths_(item.Created)});
  if (cands.size() < 2) return SearchResult::Searched;
  std::sort(cands.begin(), cands.end(), SortsBefore_);

  struct Mark_ {
    bool marked = false;
    bool isOriginal = true;
  };
  std::vector<Mark_> marks(cands.size());
  int64_t confirmed = 0;

  for (size_t q = 0; q + 1 < cands.size(); ++q) {
    if (marks[q].marked) continue;
    const QItemData& a = *cands[q].item;
    // Empty files are all alike but carry no picture; they form no groups.
    if (a.Size <= 0) continue;
    enum { kNotComputed, kComputed, kUnreadable } fpState = kNotComputed;
    WinUtils::QFileFingerprint fp;

    for (size_t r = q + 1; r < cands.size(); ++r) {
      if (marks[r].marked) continue;
      const QItemData& b = *cands[r].item;
      if (b.Size != a.Size || cands[r].modified > cands[q].modified + 1) break;
      if (!SameHundredth_(a.Modified, b.Modified)) continue;

      bool failed = false;
      if (fpState == kNotComputed) {
        Fingerprint_(a.FullPath(), WinUtils::kCRCCompute, fp, failed);
        fpState = failed ? kUnreadable : kComputed;
        if (failed && !AskContinue_(dialogs, a.FullPath())) return SearchResult::Abandoned;
      }
      if (fpState == kUnreadable) break;  // a matches nothing further

      if (!Fingerprint_(b.FullPath(), WinUtils::kCRCVerify, fp, failed)) {
        if (failed && !AskContinue_(dialogs, b.FullPath())) return SearchResult::Abandoned;
        continue;
      }
      Compare_ same = CompareFiles_(a.FullPath(), b.FullPath());
      if (same == Compare_::FirstUnreadable || same == Compare_::SecondUnreadable) {
        const std::string& path = same == Compare_::FirstUnreadable ? a.FullPath() : b.FullPath();
        if (!AskContinue_(dialogs, path)) return SearchResult::Abandoned;
        if (same == Compare_::FirstUnreadable) break;
        continue;
      }
      if (same == Compare_::Different) continue;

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
