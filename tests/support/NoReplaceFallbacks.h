// Volumes without unnamed temporary files and without RENAME_NOREPLACE, and
// without hard links either, played through the writers' seam: O_TMPFILE
// fails with EOPNOTSUPP, renameat2 with EINVAL, link with EPERM. The writers
// then take their fallbacks (a named temporary file committed by a hard link,
// or by a claimed name and a plain rename), which a CI machine without FUSE
// could not reach otherwise.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "FileWrite.h"

namespace noreplace {

inline int renameat2Calls = 0;

inline int UnnamedUnsupported(const char*, mode_t) {
  errno = EOPNOTSUPP;
  return -1;
}
inline int linkCalls = 0;

inline int RenameUnsupported(int, const char*, int, const char*, unsigned int) {
  ++renameat2Calls;
  errno = EINVAL;
  return -1;
}
inline int LinkForbidden(const char*, const char*) {
  ++linkCalls;
  errno = EPERM;
  return -1;
}
inline int LinkCounted(const char* from, const char* to) {
  ++linkCalls;
  return ::link(from, to);
}

struct Volume {
  const char* name;
  WinUtils::NoReplaceCalls calls;
};
inline void PrintTo(const Volume& volume, std::ostream* os) { *os << volume.name; }

// The two fallbacks: a hard link; a claimed name.
inline const std::vector<Volume>& Fallbacks() {
  static const std::vector<Volume> volumes = {
      {"HardLink", {&UnnamedUnsupported, &RenameUnsupported, &LinkCounted}},
      {"ClaimedName", {&UnnamedUnsupported, &RenameUnsupported, &LinkForbidden}}};
  return volumes;
}

// Plays `volume` until destroyed; counts the calls from zero.
class Playing {
 public:
  explicit Playing(const Volume& volume) {
    renameat2Calls = linkCalls = 0;
    WinUtils::SetNoReplaceCallsForTesting(volume.calls);
  }
  ~Playing() { WinUtils::SetNoReplaceCallsForTesting({}); }
  Playing(const Playing&) = delete;
  Playing& operator=(const Playing&) = delete;
};

}  // namespace noreplace
