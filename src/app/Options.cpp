// Options: load, save and the page rules over QOptions.
#include "Options.h"

#include "Settings.h"

namespace Options {

// Reads each stored value, falling back to the defaults. Quality and size limit are turned into
// list rows: an unknown quality becomes row 0 (85), and a pixel count goes to the nearest row. For
// example, a stored 7,000,000 is 1,000,000 from both 8,000,000 and 6,000,000, so the earlier row
// (8,000,000) wins.
QOptions Load(RegWrap::QRegistry* store) {
  using namespace Settings;
  QOptions o;
  o.qualityRow = OptionTables::QualityToRow(
      RegWrap::ReadInteger(store, kOptionsQuality, OptionTables::kDefaultQuality));
  o.mpixRow = OptionTables::MpixToRow(RegWrap::ReadInteger(store, kOptionsMpix, OptionTables::kDefaultMpix));
  // Each flag passes the value a fresh QOptions holds as its fallback.
  o.convertOtherFormats = RegWrap::ReadBool(store, kOptionsConvertOtherFormats, o.convertOtherFormats);
  o.convert32 = RegWrap::ReadBool(store, kOptionsConvert32, o.convert32);
  o.convert8 = RegWrap::ReadBool(store, kOptionsConvert8, o.convert8);
  o.panoramicExtension = RegWrap::ReadBool(store, kOptionsPanoramicExtension, o.panoramicExtension);
  o.keepDate = RegWrap::ReadBool(store, kOptionsKeepDate, o.keepDate);
  o.keepExif = RegWrap::ReadBool(store, kOptionsKeepEXIF, o.keepExif);
  o.lowerCaseExt = RegWrap::ReadBool(store, kOptionsLowerCaseExt, o.lowerCaseExt);
  o.progressive = RegWrap::ReadBool(store, kOptionsProgressive, o.progressive);
  o.plainJpeg = RegWrap::ReadBool(store, kOptionsPlainJpeg, o.plainJpeg);
  return o;
}

// Stores values, not rows. Quality and MpixLimit turn the rows back into values, so a row outside
// a table is saved as that table's fallback value.
bool Save(RegWrap::QRegistry* store, const QOptions& o) {
  using namespace Settings;
  // Every value is attempted even after a failure.
  bool ok = RegWrap::WriteInteger(store, kOptionsQuality, Quality(o));
  ok &= RegWrap::WriteInteger(store, kOptionsMpix, MpixLimit(o));
  ok &= RegWrap::WriteBool(store, kOptionsConvertOtherFormats, o.convertOtherFormats);
  ok &= RegWrap::WriteBool(store, kOptionsConvert32, o.convert32);
  ok &= RegWrap::WriteBool(store, kOptionsConvert8, o.convert8);
  ok &= RegWrap::WriteBool(store, kOptionsPanoramicExtension, o.panoramicExtension);
  ok &= RegWrap::WriteBool(store, kOptionsKeepDate, o.keepDate);
  ok &= RegWrap::WriteBool(store, kOptionsKeepEXIF, o.keepExif);
  ok &= RegWrap::WriteBool(store, kOptionsLowerCaseExt, o.lowerCaseExt);
  ok &= RegWrap::WriteBool(store, kOptionsProgressive, o.progressive);
  ok &= RegWrap::WriteBool(store, kOptionsPlainJpeg, o.plainJpeg);
  return ok;
}

std::vector<std::string> QualityListTexts() { return OptionTables::QualityListTexts(); }
std::vector<std::string> MpixListTexts() { return OptionTables::MpixListTexts(); }

// True for the 3, 2 and 1 megapixel rows. The keep row's 2147483647 gives about 2147, so it never
// warns.
bool LowResolutionWarning(const QOptions& o) { return MpixLimit(o) / 1000000.0 <= 4.01; }

// The bit-depth boxes only apply while other formats are converted.
bool BitDepthBoxesEnabled(const QOptions& o) { return o.convertOtherFormats; }

int32_t Quality(const QOptions& o) { return OptionTables::RowToQuality(o.qualityRow); }
std::string QualityName(const QOptions& o) { return OptionTables::QualityName(o.qualityRow); }
int32_t MpixLimit(const QOptions& o) { return OptionTables::RowToMpix(o.mpixRow); }

}  // namespace Options
