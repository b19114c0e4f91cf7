// ConvertRules: which listed pictures the run re-encodes. Shared by the run
// and by the dry-run plan, so that the plan names exactly the files the run
// would try to convert.
#pragma once

#include <cstdint>
#include <string>

#include "Conform.h"
#include "RunOptions.h"

namespace ConvertRules {

// Depth rules for pictures that are not JPEG: 1- and 4-bit pictures count as
// 8-bit; 32 and 8 bits need their option, every other depth passes.
bool DepthAllowed(int32_t bitsPerPixel, const RunOptions::QRunOptions& run);

// Identification falls back to other readers when a file's own reader
// refuses it. That is trusted only for formats with a real signature: a
// damaged photo must not be re-read as a Targa or a Bayer mosaic (known by
// its size alone) and come out as a "smaller" picture of noise.
bool TrustedIdentification(const std::string& path, int32_t identifiedId);

// The decision for one file, before anything is decoded.
struct Verdict {
  bool reencode = false;
  std::string reason;  // why the file is copied instead; "" when re-encoded
};
// For an identified file whose extension is on the run's list.
Verdict JudgeIdentified(const std::string& path, const Conform::UniInfoRec& id, bool nonJpeg,
                        const RunOptions::QRunOptions& run);
// Looks at the extension and identifies the file (headers only), as the run
// does before loading a picture.
Verdict Judge(const std::string& path, const RunOptions::QRunOptions& run);
// Whether the run would identify a file with this name at all.
bool Listed(const std::string& path, const RunOptions::QRunOptions& run);
// Judge for a listed file whose head is open already.
Verdict JudgeHead(FileHead::QFileHead& head, const RunOptions::QRunOptions& run);

}  // namespace ConvertRules
