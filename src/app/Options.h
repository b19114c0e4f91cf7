// Options: the settings of the options page as a plain record, loaded
// from and saved to the settings store, with the page's two small rules (the
// low-resolution warning and the enabling of the bit-depth boxes) and the
// readers the run uses. The wizard page edits a QOptions; the command line
// fills one from its flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OptionTables.h"
#include "RegWrap.h"

namespace Options {

struct QOptions {
  int32_t qualityRow = OptionTables::QualityToRow(OptionTables::kDefaultQuality);  // lstOptionsCompress
  int32_t mpixRow = OptionTables::MpixToRow(OptionTables::kDefaultMpix);           // lstOptionsResize
  bool convertOtherFormats = false;  // chkOptionsOtherFormats
  bool convert32 = false;            // chkOptionsConv32bit
  bool convert8 = false;             // chkOptionsConv8bit
  bool panoramicExtension = true;    // chkOptionsPanoramic
  bool keepDate = true;              // chkOptionsKeepDate
  bool keepExif = true;              // chkOptionsKeepEXIF
  bool lowerCaseExt = true;          // chkOptionsLowCase
  bool progressive = false;          // chkOptionsProgressive: progressive JPEG output
  bool plainJpeg = false;            // libjpeg-turbo's own quantization (a setting, no box)
  // Longest side in pixels, used instead of the megapixel limit; 0: none.
  // Command line only (--max-edge); never stored.
  int32_t maxEdge = 0;
};

// The progressive-output box: a few percent smaller files with the same
// pixels, shown coarse first while they load.
inline constexpr char kProgressiveCaption[] = "&Progressive JPEG (smaller files, loads gradually)";
inline constexpr char kProgressiveHint[] =
    "Write progressive JPEGs: the same picture in a few percent fewer bytes, shown coarse first while loading";

// Reads the eleven values (each falls back to its default).
QOptions Load(RegWrap::QRegistry* store);
// Writes the eleven values; a failed write is ignored (false is returned).
bool Save(RegWrap::QRegistry* store, const QOptions& options);

// The two lists of the page, in table order.
std::vector<std::string> QualityListTexts();
std::vector<std::string> MpixListTexts();

// "WARNING: Image resolution low" is shown for limits of at most 4.01 mpix.
inline constexpr char kLowResolutionText[] = "WARNING: Image resolution low";
bool LowResolutionWarning(const QOptions& options);
// The 32-bit and 8-bit boxes are usable only with other formats converted;
// their ticks are kept (and saved) while they are disabled.
bool BitDepthBoxesEnabled(const QOptions& options);

// Readers for the run.
int32_t Quality(const QOptions& options);
std::string QualityName(const QOptions& options);
int32_t MpixLimit(const QOptions& options);

}  // namespace Options
