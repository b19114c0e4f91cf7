// Errors: error texts, the last error and warning, and the monitor stack.
//
// The frame bookkeeping follows the library's protocol: a frame remembers how
// many memory handles and files existed when it opened, so releasing a failed
// frame frees exactly what was acquired inside it, newest first. The trace is
// switched off in this system; its entry points exist and do nothing.
//
// Threads: the last error and warning, the last file name and the monitor
// stack are kept per thread, like the tracked tables of Basic that the frames
// release. Frames nest on one thread's call stack, so a shared stack would
// let one thread's failure release or report another's acquisitions; with
// per-thread state every routine of the library may run on worker threads,
// each thread seeing only its own frames and errors. A failure that must
// reach another thread travels as an exception (std::exception_ptr), not as
// the last-error state.
#include "Errors.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Basic.h"

namespace Errors {
namespace {

// One open monitor frame. The two counts are the sizes of the tracked memory and file tables when
// the frame opened, so MonRelease frees only what came later. raised stops a second throw from the
// same frame. group and number hold the error the frame ends with, which MonLeave copies to the
// last error and to the frame below.
struct Frame {
  int memHandles = 0;
  int openFiles = 0;
  bool raised = false;
  bool quiet = false;
  int32_t group = 0;
  int32_t number = 0;
};

// Per-thread error state and monitor stack. recordingLock stops Record from recording or raising
// while a record or a release is under way. suspended turns the frame routines into no-ops while
// MonRelease frees.
struct State {
  int32_t errGroup = 0, errNumber = 0;
  std::string errText;
  int32_t warnGroup = 0, warnNumber = 0;
  std::string warnText;
  std::string lastFileName;
  bool recordingLock = false;
  bool suspended = false;
  bool quietNext = false;
  // frames[0] is the sentinel that receives what the outermost frame passes up.
  std::array<Frame, kMonitorFrames + 1> frames{};
  // Number of open frames; frames[depth] is the top frame, and 0 means no frame is open.
  int depth = 0;
};

// The function-local thread_local gives each thread its own State, built on first use.
State& S() {
  thread_local State state;
  return state;
}

// Longest foreign exception message kept, in bytes; CurrentExceptionMessage cuts longer ones.
constexpr size_t kMaxExceptionText = 1024;

// Fixed messages for the groups that have tables. An unknown number falls to the group's general
// text, so (7,4) gives "Image header invalid." and (7,99) "General image handling fault.". An
// unknown group gives "", which ErrorText turns into "Undefined error".
std::string GroupText(int32_t group, int32_t number) {
  switch (group) {
    case 4:
      switch (number) {
        case 1: return "Out of range.";
        case 2: return "Not supported.";
        case 3: return "Invalid variable type.";
        default: return "General \"GEN\" error.";
      }
    case 5:
      switch (number) {
        case 1: return "Memory allocation fault.";
        case 2: return "Memory manager fault.";
        case 3: return "Memory reallocation fault.";
        case 4: return "Memory could not be deallocated.";
        case 5: return "Invalid memory request.";
        case 6: return "Fatal memory manager error.";
        default: return "General memory fault.";
      }
    case 6: {
      // File messages take the thread's last file name at the moment the text is built, not the
      // name current when the error was set.
      const std::string& name = S().lastFileName;
      switch (number) {
        case 1: return "Cannot open file: " + name;
        case 2: return "Cannot create file: " + name;
        case 3: return "Cannot read from file.";
        case 4: return "Cannot write to file.";
        case 5: return "Cannot seek in file.";
        case 6: return "Cannot delete file: \"" + name + "\". Is file open in another application?";
        case 7: return "Cannot append to file: " + name;
        case 8: return "Cannot close file.";
        case 9: return "File not exist.";
        case 10: return "File name change failed.";
        case 11: return "Fatal file manager fault.";
        default: return "General file handling fault.";
      }
    }
    case 7:
      switch (number) {
        case 1: return "Image format not supported.";
        case 2: return "Invalid image format.";
        case 3: return "Cannot decompress image data.";
        case 4: return "Image header invalid.";
        case 5: return "Cannot compress image data.";
        case 6: return "Cannot initialize image function.";
        case 7: return "Cannot initialize image compression data.";
        case 8: return "Cannot open image file.";
        case 9: return "Image data corrupted.";
        case 10: return "Cannot realize palette.";
        case 11: return "Cannot create image file.";
        default: return "General image handling fault.";
      }
    case 8:
      switch (number) {
        case 1: return "Audio conversion error.";
        case 2: return "Audio conversion error (ACM).";
        case 3: return "Audio conversion error (WAVE).";
        case 4: return "Invalid audio format.";
        default: return "General audio handling fault.";
      }
    case 9:
      switch (number) {
        case 1: return "Cannot read from AVI file.";
        case 2: return "Cannot write to AVI file.";
        case 3: return "Cannot read audio data from AVI file.";
        case 4: return "Cannot write audio data to AVI file.";
        case 5: return "Cannot open AVI file.";
        case 6: return "Cannot create AVI file.";
        case 7: return "Cannot initialize AVI codec.";
        case 8: return "Switching to DirectX interface for audio decode (ACM decompressor not found ?)";
        default: return "General AVI handling fault.";
      }
    case 12:
    // Groups 12 and 14 share one table.
    case 14:
      switch (number) {
        case 1: return "Invalid movie format.";
        case 2: return "Cannot write to movie file.";
        case 3: return "Cannot decompress movie image data.";
        case 4: return "Cannot compress movie image data.";
        case 5: return "Movie format not supported.";
        case 6: return "Cannot open movie file.";
        case 7: return "End of movie reached.";
        case 8: return "Cannot create movie file.";
        case 9: return "Cannot read from movie file.";
        default: return "General \"MVI\" handling fault.";
      }
    case 13:
      switch (number) {
        case 1: return "Cannot open WAV file.";
        case 2: return "Cannot create WAV file.";
        case 3: return "Cannot read from WAV file.";
        case 4: return "Cannot write to WAV file.";
        case 5: return "Cannot seek in WAV file.";
        default: return "general \"WAV\" handling fault.";
      }
    case 15: return number == 1 ? "End of ZOR movie reached." : "General \"ZOR\" handling fault.";
    case 16: return number == 1 ? "UNI protocol fault." : "General \"UNI\" handling fault.";
    case 17: return number == 1 ? "End of FLIC movie reached." : "General \"FLIC\" handling fault.";
    default: return {};
  }
}

// Called with '!' for errors and '?' for warnings; the trace is off, so it does nothing.
void TraceErrorLines(char mark, int32_t group, int32_t number, int32_t location) {
  (void)mark, (void)group, (void)number, (void)location;  // trace is off
}

// Record the error in the current frame, release what the frame acquired and raise.
void RaiseInFrame(int32_t group, int32_t number) {
  State& s = S();
  // Outside any frame, and for a zero pair, the error is only recorded and nothing is thrown.
  if (s.depth <= 0 || group == 0 || number == 0) return;
  Frame& top = s.frames[s.depth];
  // Once a frame has raised, later errors recorded in it, for example while unwinding, do not
  // throw again.
  if (top.raised) return;
  // The pair is stored before releasing so that MonLeave sees the frame as failed and passes the
  // error up.
  top.group = group;
  top.number = number;
  MonRelease();
  top.raised = true;
  throw EMon(ErrorText(group, number));
}

void Record(int32_t group, int32_t number, const std::string* text, int32_t location) {
  State& s = S();
  // Guards against re-entry and against errors reported while MonRelease frees. A nested call
  // returns without recording and without raising.
  if (s.recordingLock) return;
  s.recordingLock = true;
  if (group != 0 && number != 0) {
    s.errGroup = group;
    s.errNumber = number;
    // Without a text the previous errText stays, so a numbered error in groups 1 to 3 shows an
    // older text.
    if (text) s.errText = *text;
    TraceErrorLines('!', group, number, location);
  }
  s.recordingLock = false;
  RaiseInFrame(group, number);
}

// Rethrows the exception being handled to classify it, so it works only inside a catch handler, as
// MonExcept calls it.
std::string CurrentExceptionMessage() {
  std::string text;
  try {
    throw;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown exception.";
  }
  if (text.size() > kMaxExceptionText) text.resize(kMaxExceptionText);
  return text;
}

}  // namespace

// Groups 1 to 3 answer the stored error text whatever the number. Groups 10, 11, 19 and 20 append
// the number, so (10,5) gives "AVI subsystem malfunction: 5". Any other group goes to GroupText,
// and (99,1) gives "Undefined error: 99:1".
std::string ErrorText(int32_t group, int32_t number) {
  if (group == 0 || number == 0) return "No errors.";
  switch (group) {
    case 1:
    case 2:
    case 3: return S().errText;
    case 10: return "AVI subsystem malfunction: " + std::to_string(number);
    case 11: return "Video For Windows malfunction: " + std::to_string(number);
    case 19: return "Fatal error in Audio Compression Manager: " + std::to_string(number);
    case 20: return "Fatal error in Win-MM: " + std::to_string(number);
    default: break;
  }
  std::string text = GroupText(group, number);
  if (text.empty()) text = "Undefined error: " + std::to_string(group) + ":" + std::to_string(number);
  return text;
}

void SetError(int32_t group, int32_t number, int32_t location) {
  // A zero pair is ignored; it does not clear the last error.
  if (group == 0 || number == 0) return;
  Record(group, number, nullptr, location);
}

void SetErrorText(int32_t group, const std::string& text, int32_t location) {
  if (group == 0) return;
  // kTextErrorNumber lets ErrorText and NoError treat the text error like any other.
  Record(group, kTextErrorNumber, &text, location);
}

// Warnings are only stored and never raise; a zero pair clears the warning.
void SetWarning(int32_t group, int32_t number, int32_t location) {
  State& s = S();
  if (group == 0 || number == 0) {
    ClearWarning();
    return;
  }
  s.warnGroup = group;
  s.warnNumber = number;
  TraceErrorLines('?', group, number, location);
}

void SetWarningText(int32_t group, const std::string& text, int32_t location) {
  State& s = S();
  if (group == 0) {
    ClearWarning();
    return;
  }
  s.warnGroup = group;
  s.warnNumber = kTextErrorNumber;
  s.warnText = text;
  TraceErrorLines('?', group, kTextErrorNumber, location);
}

void ClearError() {
  State& s = S();
  // While a record or a release holds the lock, the last error is kept.
  if (s.recordingLock) return;
  s.errGroup = 0;
  s.errNumber = 0;
}

void ClearWarning() {
  S().warnGroup = 0;
  S().warnNumber = 0;
}

int32_t LastErrorGroup() { return S().errGroup; }
int32_t LastErrorNumber() { return S().errNumber; }
bool NoError() { return S().errGroup == 0 && S().errNumber == 0; }
int32_t LastWarningGroup() { return S().warnGroup; }
int32_t LastWarningNumber() { return S().warnNumber; }
std::string LastWarningText() {
  const State& s = S();
  // Groups 1 to 3 need warnText here, because ErrorText would give the error's text for them.
  if (s.warnGroup >= 1 && s.warnGroup <= 3) return s.warnText;
  return ErrorText(s.warnGroup, s.warnNumber);
}
std::string LastErrorText() { return ErrorText(S().errGroup, S().errNumber); }

void SetLastFileName(const std::string& name) { S().lastFileName = name; }
const std::string& LastFileName() { return S().lastFileName; }

namespace {
void Enter(bool quiet) {
  State& s = S();
  if (s.suspended) return;
  // Past kMonitorFrames open frames the stack has no room, so the process stops with exit code 3
  // instead of throwing.
  if (s.depth >= kMonitorFrames) {
    DvlShowError("Fatal error: internal monitoring overflow.");
    std::_Exit(3);
  }
  // The slot may hold an older frame's values, so it is reset before the counts are taken.
  Frame& f = s.frames[s.depth + 1];
  f = Frame{};
  f.memHandles = Basic::MemHandleCount();
  f.openFiles = Basic::OpenFileCount();
  f.quiet = quiet || s.quietNext;
  ++s.depth;
  // Clearing the last error and warning on entry makes NoError after a quiet frame describe that
  // frame alone.
  s.errGroup = s.errNumber = 0;
  ClearWarning();
  s.quietNext = false;
}
}  // namespace

void MonEnter() { Enter(false); }
void MonEnterQuiet() { Enter(true); }
void MonQuietNext() { S().quietNext = true; }

// Turns an exception thrown past the monitor into a group 3 error carrying its message, after
// freeing what the frame acquired. An EMon from RaiseInFrame or MonExit, or any exception after a
// recorded error, is left alone.
void MonExcept() {
  State& s = S();
  if (s.suspended || s.depth == 0) return;
  Frame& top = s.frames[s.depth];
  if (!NoError() || top.raised) return;  // an EMon already accounted for
  std::string text = CurrentExceptionMessage();
  MonRelease();
  s.errGroup = kGroupForeign;
  s.errNumber = kTextErrorNumber;
  s.errText = text;
  top.group = kGroupForeign;
  top.number = kTextErrorNumber;
  top.raised = true;
  TraceErrorLines('!', kGroupForeign, kTextErrorNumber, 0);
}

void MonLeave() {
  State& s = S();
  if (s.suspended || s.depth == 0) return;
  // Copied by value because depth drops below this slot further down.
  Frame closed = s.frames[s.depth];
  // A frame that ends cleanly keeps its acquisitions; the counts are cumulative, so they fall to
  // the caller's frame.
  if (closed.group != 0 && closed.number != 0) MonRelease();
  --s.depth;
  // The last error becomes the frame's result, so a clean frame leaves (0,0).
  s.errGroup = closed.group;
  s.errNumber = closed.number;
  // A quiet frame ends here. Nothing is thrown and the caller's frame is not marked; the caller
  // reads NoError().
  if (closed.quiet) return;
  bool failed = closed.group != 0 && closed.number != 0;
  Frame& below = s.frames[s.depth];
  below.group = closed.group;
  below.number = closed.number;
  // A structured early return (MonExit without an error) must not mark the
  // caller's frame as raised, or the caller's own later errors would be
  // recorded but never raised.
  below.raised = failed && closed.raised;
  // Rethrowing carries the failure into the caller's body. With the outermost frame it leaves the
  // library, and the pair stays in the frames[0] sentinel.
  if (failed && closed.raised) throw EMon(ErrorText(closed.group, closed.number));
}

void MonExit() {
  State& s = S();
  // Marking the frame raised makes MonExcept ignore this EMon. The frame then closes without an
  // error, and the body's result is the default value.
  if (s.depth > 0) s.frames[s.depth].raised = true;
  throw EMon("");
}

// Frees memory, then closes files, newest first down to the counts taken on entry. Exceptions from
// either step are swallowed so that both steps always run. The previous lock value is restored
// rather than cleared, so a lock held by a caller stays held.
void MonRelease() {
  State& s = S();
  if (s.suspended || s.depth == 0) return;
  const Frame& top = s.frames[s.depth];
  s.suspended = true;
  bool lock = s.recordingLock;
  s.recordingLock = true;
  try {
    Basic::MemFreeFrom(top.memHandles);
  } catch (...) {
  }
  try {
    Basic::FCloseFrom(top.openFiles);
  } catch (...) {
  }
  s.recordingLock = lock;
  s.suspended = false;
}

// 0 when no frame is open on this thread.
int MonDepth() { return S().depth; }

// Trace entry points; the trace is off, so they keep nothing.
void TraceLine(const std::string&) {}
void TraceNote(const std::string&) {}
void NamePush(const char*) {}
void NamePop() {}
std::string NamePath() { return {}; }

void DvlShowError(const std::string& text) {
  std::fprintf(stderr, "Error: %s\n", text.c_str());
  // Flushed because Enter calls std::_Exit right after, which does not flush streams.
  std::fflush(stderr);
}

}  // namespace Errors
