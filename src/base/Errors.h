// Errors: the monitored error scheme shared by every library routine.
//
// An error is a (group, number) pair with one fixed English message. A routine
// that fails records the pair and raises EMon; monitor frames make the error
// travel up through nested library routines, release the tracked memory and
// files acquired inside the failing frames (newest first), and let a caller
// turn the failure into a result with a quiet frame. The last error, the
// warning and the frames are per thread.
//
// Usage: wrap the body of every fallible routine in Monitored(); use
// MonitoredQuiet() (or MonQuietNext() before the call) where the caller wants a
// yes/no answer and reads it with NoError(), LastErrorGroup(), LastErrorNumber().
//
// A callee's failure is recorded in the caller's frame as well. To recover from
// it inside a monitored body, call the callee quietly (MonitoredQuiet, or
// MonQuietNext before it) and test NoError(); catching its EMon is not enough.
//
//   int Foo() {
//     return Errors::Monitored("Unit.Foo", [&] {
//       ...
//       Errors::SetError(7, 4, 120);   // raises EMon: "Image header invalid."
//       return 0;
//     });
//   }
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace Errors {

// The exception that carries a monitored error; its message is the error text
// (empty when raised by MonExit).
class EMon : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Number used by the text errors of groups 1 to 3.
inline constexpr int32_t kTextErrorNumber = 2147483647;
// Frames of the monitor stack; one more is fatal.
inline constexpr int kMonitorFrames = 256;

// Common groups.
enum ErrorGroup : int32_t {
  kGroupText = 1,
  kGroupText2 = 2,
  kGroupForeign = 3,
  kGroupGeneral = 4,
  kGroupMemory = 5,
  kGroupFile = 6,
  kGroupImage = 7,
  kGroupUni = 16,
};

// Messages ----------------------------------------------------------------
std::string ErrorText(int32_t group, int32_t number);

// Recording and raising -----------------------------------------------------
void SetError(int32_t group, int32_t number, int32_t location = 0);
void SetErrorText(int32_t group, const std::string& text, int32_t location = 0);
void SetWarning(int32_t group, int32_t number, int32_t location = 0);
void SetWarningText(int32_t group, const std::string& text, int32_t location = 0);
void ClearError();
void ClearWarning();
int32_t LastErrorGroup();
int32_t LastErrorNumber();
bool NoError();
int32_t LastWarningGroup();
int32_t LastWarningNumber();
std::string LastWarningText();
// The text of the last error as ErrorText gives it.
std::string LastErrorText();

// The file name that the last file operation was given (file messages use it).
void SetLastFileName(const std::string& name);
const std::string& LastFileName();

// Monitor frames ------------------------------------------------------------
void MonEnter();
void MonEnterQuiet();
void MonQuietNext();
void MonExcept();  // call from a catch handler, with the exception current
void MonLeave();   // closes the frame; may raise EMon
[[noreturn]] void MonExit();
void MonRelease();
int MonDepth();

// Trace (switched off in this system: cheap no-ops) -------------------------
void TraceLine(const std::string& text);
void TraceNote(const std::string& text);
void NamePush(const char* name);
void NamePop();
std::string NamePath();
// Shows a fatal message (standard error here; there is no desktop box in the core).
void DvlShowError(const std::string& text);

// Closes the frame opened by MonitoredFrame; passes its failure on as EMon.
inline void FinishFrame_() {
  try {
    MonLeave();
  } catch (...) {
    NamePop();
    throw;
  }
  NamePop();
}

// Runs body inside a monitor frame. A failure inside a normal frame leaves as
// EMon after releasing what the frame acquired; inside a quiet frame the
// result is a default value and the caller reads NoError().
template <class Body>
auto MonitoredFrame(const char* name, bool quiet, Body&& body) -> decltype(body()) {
  using Result = decltype(body());
  NamePush(name);
  if (quiet) MonEnterQuiet(); else MonEnter();
  if constexpr (std::is_void_v<Result>) {
    try {
      body();
    } catch (...) {
      MonExcept();
    }
    FinishFrame_();
  } else {
    Result result{};
    try {
      result = body();
    } catch (...) {
      MonExcept();
    }
    FinishFrame_();
    return result;
  }
}

template <class Body>
auto Monitored(const char* name, Body&& body) -> decltype(body()) {
  return MonitoredFrame(name, false, static_cast<Body&&>(body));
}

template <class Body>
auto MonitoredQuiet(const char* name, Body&& body) -> decltype(body()) {
  return MonitoredFrame(name, true, static_cast<Body&&>(body));
}

}  // namespace Errors
