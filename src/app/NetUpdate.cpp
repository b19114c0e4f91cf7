// NetUpdate: the update information file and the check built on it.
#include "NetUpdate.h"

#include <atomic>
#include <chrono>
#include <strings.h>

#include "FetchUrl.h"
#include "TextFormat.h"
#include "WinUtils.h"

namespace NetUpdate {
namespace {

// Set while a check runs anywhere in the process.
std::atomic<bool> checkRunning_{false};

// Addresses that the window hands to the shell must be web pages: a file
// from the network must not be able to open a local program or document.
std::string WebAddressOrEmpty_(const std::string& address) {
  return FetchUrl::IsWebAddress(address) ? address : std::string();
}

std::string ValueOf_(const QKeyValues& values, const char* key) {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

}  // namespace

bool NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

QKeyValues ParseKeyValues(const std::string& text) {
  size_t start = 0;
  // A byte-order mark would otherwise become part of the first key.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  start = text.find_first_not_of('\n', start);
  QKeyValues values;
  if (start == std::string::npos) return values;
  for (const std::string& line : SplitLines(text.substr(start))) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    values.emplace(line.substr(0, eq), line.substr(eq + 1));  // first one wins
  }
  return values;
}

Net_Update::Net_Update() { Clear(); }

void Net_Update::SetUpdateUrl(const std::string& address) {
  updateUrl = address;
  status = kNotChecked;
}

void Net_Update::Clear() {
  status = kNotChecked;
  name.clear();
  version.clear();
  date.clear();
  whatsNewUrl.clear();
  downloadUrl.clear();
  infoLines.clear();
}

bool Net_Update::IsChecked() const { return status == kNoNewerRelease || status == kNewerRelease; }

bool Net_Update::IsDue() const { return WinUtils::NowDateTime() >= nextCheckDate; }

void Net_Update::ScheduleNext(double days) { nextCheckDate = WinUtils::NowDateTime() + days; }

double Net_Update::GetUpdateDate() const { return WinUtils::ParseDate(date, 0); }

void Net_Update::Download() {
  if (IsChecked()) return;
  // One budget for both fetches: the description gets what the file left.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeLimitSeconds));
  try {
    if (!FetchUrl::FetchUrlText(updateUrl, fileText, deadline)) {
      status = kDownloadFailed;
      return;
    }
    status = kNoNewerRelease;

    const QKeyValues values = ParseKeyValues(fileText);
    name = ValueOf_(values, kKeyName);
    version = ValueOf_(values, kKeyVersion);
    date = ValueOf_(values, kKeyDate);
    whatsNewUrl = WebAddressOrEmpty_(ValueOf_(values, kKeyWhatsNewUrl));
    downloadUrl = WebAddressOrEmpty_(ValueOf_(values, kKeyDownloadUrl));
    infoLines.clear();
    if (name.empty() || version.empty() || date.empty()) {
      status = kFileInvalid;
      return;
    }

    // The description is optional: a failed fetch leaves it empty.
    const std::string infoUrl = ValueOf_(values, kKeyInfoUrl);
    std::string infoText;
    if (!infoUrl.empty() && FetchUrl::FetchUrlText(infoUrl, infoText, deadline))
      infoLines = SplitLines(infoText);
  } catch (...) {
    status = kFileInvalid;
  }
}

void Net_Update::Check() {
  // A second check while one runs (re-entered from the event loop or another
  // thread) returns at once and changes nothing.
  if (checkRunning_.exchange(true)) return;
  struct Release_ {
    ~Release_() { checkRunning_ = false; }
  } release;

  try {
    Download();
    if (IsChecked() && GetUpdateDate() > releaseDate && !downloadUrl.empty())
      status = kNewerRelease;
    // Also after a failed download: no retry at every start while offline.
    ScheduleNext(checkInterval);
  } catch (...) {
    status = kFileInvalid;
  }
}

}  // namespace NetUpdate
