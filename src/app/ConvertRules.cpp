// ConvertRules: the checks between "this extension is on the run's list" and
// "load and encode it". Identification reads headers only, so the dry run
// can ask the same questions without decoding a picture.
#include "ConvertRules.h"

#include <algorithm>
#include <iterator>

#include "Conform.h"
#include "Errors.h"
#include "ExtLists.h"
#include "FFBasic.h"
#include "FileFmtDef.h"

namespace ConvertRules {

bool DepthAllowed(int32_t bitsPerPixel, const RunOptions::QRunOptions& run) {
  // 1- and 4-bit depths are raised to 8, so they fall under convert8. For example, 4 becomes 8 and
  // follows run.convert8, while 24 passes.
  int32_t bits = std::max(bitsPerPixel, 8);
  if (bits == 32) return run.convert32;
  if (bits == 8) return run.convert8;
  return true;
}

bool TrustedIdentification(const std::string& path, int32_t identifiedId) {
  // These formats are trusted even when identification fell back to another reader. Any other id
  // is accepted only when it equals what FFFormatOfFile reports for the path.
  static constexpr int32_t kSigned[] = {FileFmtDef::kFmtJPEG, FileFmtDef::kFmtPNG, FileFmtDef::kFmtGIF,
                                        FileFmtDef::kFmtTIFF, FileFmtDef::kFmtBMP, FileFmtDef::kFmtJP2};
  if (identifiedId == FFBasic::FFFormatOfFile(path, FFBasic::kReaders)) return true;
  return std::find(std::begin(kSigned), std::end(kSigned), identifiedId) != std::end(kSigned);
}

Verdict JudgeIdentified(const std::string& path, const Conform::UniInfoRec& id, bool nonJpeg,
                        const RunOptions::QRunOptions& run) {
  const FFBasic::FFStreamInfo& pic = id.picture;
  // Exactly one picture must be present. A count above one gives its own reason; a count of zero
  // or a missing flag reads as unreadable.
  if (!(pic.streamFlag && pic.readableFlag && pic.imageCount == 1))
    return {false, pic.imageCount > 1 ? "more than one picture" : "not a readable picture"};
  if (!TrustedIdentification(path, id.formatId)) return {false, "not recognised by its own reader"};
  // Only files whose extension is not on the JPEG list face the depth rules. A 1-bit picture is
  // reported as "8-bit picture".
  if (nonJpeg && !DepthAllowed(pic.bitsPerPixel, run))
    return {false, std::max(pic.bitsPerPixel, 8) == 32 ? "32-bit picture" : "8-bit picture"};
  return {true, {}};
}

namespace {

// When the path has no '/', rfind returns npos, and adding 1 wraps to 0, so the whole string is
// used.
std::string ExtOf(const std::string& path) { return ExtLists::LowerExt(path.substr(path.rfind('/') + 1)); }

}  // namespace

bool Listed(const std::string& path, const RunOptions::QRunOptions& run) {
  return ExtLists::InList(ExtOf(path), run.activeExtList);
}

Verdict Judge(const std::string& path, const RunOptions::QRunOptions& run) {
  if (!Listed(path, run)) return {false, "not a picture the run converts"};
  FileHead::QFileHead head;
  // A head that cannot be opened is judged on an empty identification, with the depth check off.
  if (!head.Open(path)) return JudgeIdentified(path, Conform::UniInfoRec{}, false, run);
  return JudgeHead(head, run);
}

Verdict JudgeHead(FileHead::QFileHead& head, const RunOptions::QRunOptions& run) {
  const std::string& path = head.Path();
  // This check is repeated so that callers holding an open head get the same refusal as Judge.
  if (!Listed(path, run)) return {false, "not a picture the run converts"};
  const bool nonJpeg = !ExtLists::InList(ExtOf(path), run.jpegExtList);
  Conform::UniInfoRec id;
  try {
    Conform::UniInfoFromHead(head, id);
  } catch (...) {
    id = Conform::UniInfoRec{};
  }
  // Clears any error state the identification left, before the verdict is returned.
  Errors::ClearError();
  return JudgeIdentified(path, id, nonJpeg, run);
}

}  // namespace ConvertRules
