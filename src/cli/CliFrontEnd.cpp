// CliFrontEnd: flags, answers and the progress line of pressola-cli.
#include "CliFrontEnd.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>

#include "FileWrite.h"
#include "OptionTables.h"
#include "RunOptions.h"
#include "TextFormat.h"

namespace Cli {
namespace {

// JPEG's own limit on a side.
constexpr int kMaxEdgeLimit = 65535;

// "--mpix 8" and "--mpix=8" both work.
bool TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name, std::string& value) {
  // Matches only the exact name or the name followed by '='. In the separate form it moves i onto
  // the value, so the caller's loop skips it. A name given last with no value returns false and
  // falls through to the unknown-option branch. Example: "--mpix=8" gives "8"; a trailing "--mpix"
  // gives an error; "--mpix=" gives an empty value, which the size check refuses.
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) return false;
    value = args[++i];
    return true;
  }
  if (a.rfind(name + "=", 0) == 0) {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

// Turns CR and LF into spaces, collapses each run of spaces to one and drops trailing spaces.
// Example: "Disk full.\r\nTry again.\n" becomes "Disk full.  Try again. ", then "Disk full. Try
// again.". Leading spaces shrink to one but are kept, and tabs are untouched.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  std::string out;
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::string UsageText() {
  return "Usage: pressola-cli [options] INPUT-FOLDER OUTPUT\n"
         "       pressola-cli [options] FILE... OUTPUT\n"
         "\n"
         "The first form writes a smaller copy of the folder INPUT-FOLDER into a new\n"
         "subfolder of OUTPUT, leaving out duplicate files. The second writes each\n"
         "FILE into the folder OUTPUT itself (created when missing), under its own\n"
         "name or, when that is taken, a numbered one. Either way JPEG pictures are\n"
         "re-encoded within the size limit and kept when smaller than 95 % of the\n"
         "input; every other file is copied unchanged.\n"
         "\n"
         "Options:\n"
         "  --quality high|standard   JPEG quality 85 or 80 (default high)\n"
         "  --mpix 1|2|3|6|8|10|15|keep  size limit in megapixels (default 8)\n"
         "  --max-edge PIXELS         limit the longer side instead of the megapixels\n"
         "  --convert-other           also convert PNG, BMP, TIFF, GIF and other pictures\n"
         "  --convert-32              with --convert-other: convert 32-bit pictures too\n"
         "  --convert-8               with --convert-other: convert 8-bit pictures too\n"
         "  --no-panoramic            no larger limit for panoramas\n"
         "  --no-keep-date            re-encoded files get the time of writing\n"
         "  --no-keep-metadata        do not carry EXIF/IPTC/XMP into new JPEGs\n"
         "  --keep-ext-case           keep the extension's letter case\n"
         "  --progressive             write progressive JPEGs (a few percent smaller)\n"
         "  --plain-jpeg              libjpeg-turbo's plain quantization (larger files)\n"
         "  --no-subfolders           only the files directly in INPUT-FOLDER\n"
         "  --keep-duplicates         do not leave out duplicate files (folder form)\n"
         "  --stop-on-error           stop at the first file that fails\n"
         "  -j, --jobs N              pictures prepared at once (default: one per core);\n"
         "                            the output is the same for every N\n"
         "  --max-memory SIZE         memory for pictures prepared ahead, e.g. 512M or 2G\n"
         "                            (default: half of the memory available); a picture\n"
         "                            larger than SIZE is still converted, alone\n"
         "  --quiet                   no progress line\n"
         "  -n, --dry-run             show what would be done with each file; write nothing\n"
         "  --json                    print the report (or the dry run) as JSON\n"
         "  --version                 program version and codec libraries found\n"
         "  --help                    this text\n"
         "\n"
         "Exit status: 0 all files handled, 1 some file failed or was skipped, 2 unusable\n"
         "arguments or output folder, 130 stopped with Ctrl-C; ended at once by a second\n"
         "Ctrl-C, SIGTERM or SIGHUP: 130, 143 or 129.\n";
}

// Later flags override earlier ones, so two --quality flags give the last. An error anywhere wins
// over --help or --version, because the error check runs inside the loop before they are looked
// at.
Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments a;
  std::vector<std::string> positional;
  // Set even when the value is refused, since that error returns first. It is read after the loop
  // so that --mpix and --max-edge conflict in either order.
  bool mpixGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string value;
    if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (TakeValue(args, i, "--quality", value)) {
      if (value == "high")
        a.options.qualityRow = OptionTables::QualityToRow(85);
      else if (value == "standard")
        a.options.qualityRow = OptionTables::QualityToRow(80);
      else
        a.error = "Unknown quality \"" + value + "\" (use high or standard).";
    } else if (TakeValue(args, i, "--jobs", value) || TakeValue(args, i, "-j", value)) {
      int jobs = 0;
      // from_chars must consume the whole text. "4x" stops at 'x' and fails the end check; "", "
      // 4" and "+4" fail with an error code; anything outside 1 to 64 is refused.
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), jobs);
      if (ec != std::errc() || end != value.data() + value.size() || jobs < 1 || jobs > 64)
        a.error = "Unknown number of jobs \"" + value + "\" (use 1 to 64).";
      else
        a.jobs = jobs;
    } else if (TakeValue(args, i, "--max-memory", value)) {
      // A refused size sets the error, and the check after the chain then ends parsing.
      if (!RunOptions::ParseByteSize(value, a.maxMemory))
        a.error = "Unknown memory size \"" + value + "\" (use a size such as 512M or 2G).";
    } else if (TakeValue(args, i, "--mpix", value)) {
      // Matching is exact, so "8.0" or "08" are refused; "keep" maps to
      // OptionTables::kKeepDimensions rather than to a pixel count.
      static const std::pair<const char*, int32_t> kLimits[] = {
          {"1", 1000000},   {"2", 2000000},   {"3", 3000000},   {"6", 6000000},
          {"8", 8000000},   {"10", 10000000}, {"15", 15000000}, {"keep", OptionTables::kKeepDimensions}};
      bool known = false;
      for (const auto& [name, pixels] : kLimits)
        if (value == name) {
          a.options.mpixRow = OptionTables::MpixToRow(pixels);
          known = true;
        }
      if (!known) a.error = "Unknown size limit \"" + value + "\" (use 1, 2, 3, 6, 8, 10, 15 or keep).";
      mpixGiven = true;
    } else if (TakeValue(args, i, "--max-edge", value)) {
      int edge = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), edge);
      // Same whole-text check as --jobs, with the range 1 to kMaxEdgeLimit. Refusing 0 lets
      // maxEdge > 0 below stand for a given edge limit.
      if (ec != std::errc() || end != value.data() + value.size() || edge < 1 || edge > kMaxEdgeLimit)
        a.error = "Unknown long-edge limit \"" + value + "\" (use a number of pixels from 1 to 65,535).";
      else
        a.options.maxEdge = edge;
    } else if (arg == "--convert-other") {
      a.options.convertOtherFormats = true;
    } else if (arg == "--convert-32") {
      a.options.convert32 = true;
    } else if (arg == "--convert-8") {
      a.options.convert8 = true;
    } else if (arg == "--no-panoramic") {
      a.options.panoramicExtension = false;
    } else if (arg == "--no-keep-date") {
      a.options.keepDate = false;
    } else if (arg == "--no-keep-metadata") {
      a.options.keepExif = false;
    } else if (arg == "--keep-ext-case") {
      a.options.lowerCaseExt = false;
    } else if (arg == "--progressive") {
      a.options.progressive = true;
    } else if (arg == "--plain-jpeg") {
      a.options.plainJpeg = true;
    } else if (arg == "--no-subfolders") {
      a.includeSubfolders = false;
    } else if (arg == "--keep-duplicates") {
      a.findDuplicates = false;
    } else if (arg == "--stop-on-error") {
      a.stopOnError = true;
    } else if (arg == "--quiet" || arg == "-q") {
      a.quiet = true;
    } else if (arg == "--version") {
      a.version = true;
    } else if (arg == "--dry-run" || arg == "-n") {
      a.dryRun = true;
    } else if (arg == "--json") {
      a.json = true;
    } else if (arg == "--") {
      // Everything after "--" is positional even when it starts with '-', so a file named "-x.jpg"
      // can be passed. The cast turns the index into a signed iterator offset.
      positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      a.error = "Unknown option \"" + arg + "\".";
    } else {
      positional.push_back(arg);
    }
    // The first error returns at once, so later arguments are never examined.
    if (!a.error.empty()) return a;
  }
  // Help and version need no folders, so the positional checks are skipped for them.
  if (a.help || a.version) return a;
  if (mpixGiven && a.options.maxEdge > 0) {
    a.error = "--max-edge and --mpix are two size limits; give only one.";
    return a;
  }
  // At least one input and the output are needed; the file form may put many inputs before the
  // output.
  if (positional.size() < 2) {
    a.error = "Please give the input folder (or the picture files) and the output folder.";
    return a;
  }
  // The last positional is the output; the rest keep their order. inputs cannot be empty here
  // because at least two positionals passed the check above.
  a.output = positional.back();
  positional.pop_back();
  a.inputs = std::move(positional);
  a.input = a.inputs.front();
  return a;
}

// Dialogs -----------------------------------------------------------------------

void CliDialogs::Print(const char* kind, const std::string& text) {
  // Clears the progress bar first so the message does not land after it on the same line. The
  // flush makes it appear before the next redraw.
  if (clear_) clear_();
  std::fprintf(out_, "%s%s\n", kind, OneLine(text).c_str());
  std::fflush(out_);
}

void CliDialogs::ShowInfo(const std::string& text, bool* showAgain) {
  // A null showAgain always shows the message; a pointer to false suppresses it.
  if (showAgain && !*showAgain) return;
  Print("", text);
}

void CliDialogs::ShowWarning(const std::string& text, bool* showAgain) {
  if (showAgain && !*showAgain) return;
  Print("Warning: ", text);
}

void CliDialogs::ShowError(const std::string& text) { Print("Error: ", text); }

DialogService::Answer CliDialogs::AskYesNo(Question kind, const std::string& text, DefaultButton) {
  if (kind == Question::FileFailed) {
    // One file failed: report it and go on unless told to stop.
    ++failures_;
    // Without SetRunStats there is no file name, and the message gets a bare "Error: " prefix.
    const std::string file = runStats_ ? runStats_->currentInputPath : std::string();
    std::string message = Work::FailureText(text);
    // When the failed file was still copied, the sentence is ended and that fact is appended.
    if (runStats_ && runStats_->currentCopiedAfterError) message = Work::EndSentence(message) + " Copied unchanged.";
    // The temporary prefix string lives until the end of this full expression, so its c_str stays
    // valid for the whole Print call.
    Print(file.empty() ? "Error: " : ("Error: " + file + ": ").c_str(), message);
    // Yes goes on with the next file; No is given only under --stop-on-error.
    return stopOnError_ ? Answer::No : Answer::Yes;
  }
  if (kind == Question::InputFolderMissing) {  // a vanished input folder: skip its files
    // Cuts as many characters as " Continue anyway?" has from the end of the question and appends
    // " Skipped." in their place.
    Print("Warning: ", text.substr(0, text.size() - std::string(" Continue anyway?").size()) + " Skipped.");
    return Answer::Yes;
  }
  if (kind == Question::CannotReadFile) {  // unreadable file: no duplicate
    // Same trimming as above but with nothing appended, since the scan simply goes on without that
    // file.
    Print("Warning: ", text.substr(0, text.size() - std::string(" Continue scanning folders?").size()));
    return Answer::Yes;
  }
  // The pause question only comes after Ctrl-C: abort.
  return Answer::Yes;
}

// With no dialog to pick a folder, browsing always reports that none was chosen.
bool CliDialogs::BrowseForFolder(const std::string&, std::string&, bool) { return false; }
void CliDialogs::OpenTarget(const std::string&) {}

// Ctrl-C ------------------------------------------------------------------------

std::atomic<int> interruptCount{0};

namespace {
// Ending at once removes the file being written and exits with 128 + signal
// (130, 129, 143).
void OnInterrupt(int signal) {
  // A second Ctrl-C ends at once.
  if (interruptCount.fetch_add(1) >= 1) WinUtils::EndForSignal(signal);
}

// SIGTERM and SIGHUP get no graceful stop; the first one ends the program.
void OnTerminate(int signal) { WinUtils::EndForSignal(signal); }

void Install(int signal, void (*handler)(int)) {
  // Zero-initialised, so no sa_flags such as SA_RESTART are set.
  struct sigaction sa {};
  sa.sa_handler = handler;
  // The other ending signals wait while one is handled.
  sa.sa_mask = WinUtils::EndingSignals();
  sigaction(signal, &sa, nullptr);
}
}  // namespace

// The handlers only change interruptCount or end the program. The graceful stop happens later,
// when CliProgress::ProcessEvents sees the count.
void InstallInterruptHandler() {
  Install(SIGINT, OnInterrupt);
  Install(SIGTERM, OnTerminate);
  Install(SIGHUP, OnTerminate);
}

// Interruption wins over every other result, so a Ctrl-C run returns 130 even when files also
// failed. Example: Finished, 0 failures and 2 skippedMissing gives 1.
int RunExitStatus(RunPhase phase, bool interrupted, int failures, const Work::QRunStats& stats) {
  if (interrupted) return kExitInterrupted;
  // Files of a vanished input folder are missing from the copy: not a success.
  if (phase != RunPhase::Finished || failures > 0 || stats.skippedMissing > 0) return kExitSomeFailed;
  return kExitOk;
}

// Progress ------------------------------------------------------------------------

CliProgress::CliProgress(std::FILE* out, bool quiet) : out_(out), quiet_(quiet), terminal_(::isatty(::fileno(out))) {}

// Only --quiet suppresses this line; it is printed to logs as well as terminals.
void CliProgress::SetOptionsLine(const std::string& text) {
  if (quiet_) return;
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void CliProgress::ClearLine() {
  // "\r" returns to column 0 and ESC [K erases to the end of the line. This is done only on a
  // terminal with the bar shown, so logs never get escape codes.
  if (terminal_ && lineShown_) {
    std::fprintf(out_, "\r\033[K");
    lineShown_ = false;
  }
}

void CliProgress::Update(int32_t barPercent, const std::string& gainText, double elapsedSeconds,
                         double remainingSeconds) {
  if (quiet_) return;
  // A terminal gets a redrawn bar; a log gets a line at every 10 %.
  if (terminal_) {
    // Skips a redraw when the percent is unchanged and under half a second has passed. Times still
    // refresh about twice a second while the percent stalls.
    if (barPercent == lastPercent_ && elapsedSeconds - lastDraw_ < 0.5) return;
    constexpr int kWidth = 30;
    // Example: 47 % gives 47*30/100 = 14 '#' and then 16 '.'. The clamp keeps the bar within 30
    // characters, while the printed number stays unclamped.
    int filled = std::clamp(barPercent, 0, 100) * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::fprintf(out_, "\r\033[K[%s] %3d%%  saved %s  elapsed %s  remaining %s", bar.c_str(), barPercent,
                 gainText.c_str(), WinUtils::FormatDuration(elapsedSeconds).c_str(),
                 WinUtils::FormatDuration(remainingSeconds).c_str());
    lineShown_ = true;
  } else {
    // Prints only when the tens digit changes: 7 to 12 prints, 12 to 19 does not. lastPercent_
    // starts at -1, and -1/10 is 0 in C++, so 0 to 9 on the first call prints nothing.
    if (barPercent / 10 == lastPercent_ / 10) return;
    std::fprintf(out_, "%3d%%  saved %s\n", barPercent, gainText.c_str());
  }
  std::fflush(out_);
  // Both fields are updated in either mode; lastDraw_ only matters for the terminal throttle.
  lastPercent_ = barPercent;
  lastDraw_ = elapsedSeconds;
}

void CliProgress::Close() {
  if (quiet_) return;
  // Ends the bar with a newline so later output starts on its own line; log lines already end in
  // one.
  if (terminal_ && lineShown_) std::fprintf(out_, "\n");
  lineShown_ = false;
  std::fflush(out_);
}

void CliProgress::Notice(const std::string& text) {
  // Not silenced by --quiet. The bar is cleared first and comes back at the next Update that is
  // not throttled.
  ClearLine();
  std::fprintf(out_, "Note: %s\n", text.c_str());
  std::fflush(out_);
}

void CliProgress::ProcessEvents() {
  // interrupted_ makes the first Ctrl-C produce exactly one message and one abort request. Without
  // an attached run, only the message appears.
  if (interruptCount.load() > 0 && !interrupted_) {
    interrupted_ = true;
    ClearLine();
    std::fprintf(out_, "Stopping (Ctrl-C again to end at once)...\n");
    std::fflush(out_);
    if (run_) run_->RequestAbort();
  }
}

}  // namespace Cli
