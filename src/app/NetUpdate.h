// NetUpdate: the check for a newer release (Net_Update).
//
// The checker downloads the update information file, a small text of
// KEY=VALUE lines, and reports a newer release when the release date it names
// is later than the build date of the running program and it gives a download
// address. Every network or server failure is silent: it only shows in the
// status. The check runs on the caller's thread and blocks until the download
// ends (the downloads are bounded, see FetchUrl.h); a process-wide flag turns
// a second check started while one runs into a no-op.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NetUpdate {

// Build date of this release, as ParseDate reads it.
inline constexpr char kReleaseDateText[] = "2010-12-03";
inline constexpr double kDefaultCheckInterval = 15.0;
// The whole download (update file and description, redirects included) ends
// within this many seconds: it blocks the window while it runs.
inline constexpr double kCheckTimeLimitSeconds = 8.0;

// Keys of the update information file.
inline constexpr char kKeyName[] = "UPDATE_NAME";
inline constexpr char kKeyVersion[] = "UPDATE_VER";
inline constexpr char kKeyDate[] = "UPDATE_DATE";
inline constexpr char kKeyInfoUrl[] = "UPDATE_INFO_URL";
inline constexpr char kKeyWhatsNewUrl[] = "UPDATE_WHATSNEW_URL";
inline constexpr char kKeyDownloadUrl[] = "UPDATE_URL";

enum QUpdateStatus : uint8_t {
  kNotChecked = 0,
  kDownloadFailed = 1,
  kFileInvalid = 2,
  kNoNewerRelease = 3,
  kNewerRelease = 4,
};

// Keys compare without regard to ASCII letter case.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using QKeyValues = std::map<std::string, std::string, NoCaseLess>;

// The KEY=VALUE lines of a text. Lines end with CR, LF or CR LF; the key is
// what precedes the first "=", the value everything after it (further "="
// included); lines without "=" are ignored; a repeated key keeps its first
// value. Leading line feeds and a UTF-8 byte-order mark are skipped.
QKeyValues ParseKeyValues(const std::string& text);

// A text split at CR, LF or CR LF; a final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& text);

class Net_Update {
 public:
  Net_Update();

  // Address of the update information file; the status returns to 0.
  void SetUpdateUrl(const std::string& address);
  // Status 0; every value read from the file is emptied.
  void Clear();
  // The file was downloaded (status 3 or 4).
  bool IsChecked() const;
  // The current local date and time is not earlier than the next check date.
  bool IsDue() const;
  // Next check date = now + days.
  void ScheduleNext(double days);
  // Fetches and reads the update file (nothing when already checked), all
  // within timeLimitSeconds.
  void Download();
  // Download, compare with the release date, schedule the next check.
  void Check();
  // The UPDATE_DATE value as a date, 0 when it is not a valid date.
  double GetUpdateDate() const;

  // Set by the caller.
  std::string updateUrl;
  double releaseDate = 0;    // build date of the running program
  double checkInterval = kDefaultCheckInterval;
  double nextCheckDate = 0;  // moved on by Check
  double timeLimitSeconds = kCheckTimeLimitSeconds;  // for all of Download
  // Results.
  uint8_t status = kNotChecked;
  std::string fileText;
  std::string name, version, date;
  std::vector<std::string> infoLines;  // text of UPDATE_INFO_URL
  std::string whatsNewUrl;
  std::string downloadUrl;
};

}  // namespace NetUpdate
