// The options page's settings for round-trip tests: the value each one puts
// into the settings store, under its name written out here (not taken from
// the code under test), and every option moved away from its default one at
// a time, so that two swapped names cannot pass a round trip unnoticed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "OptionTables.h"
#include "Options.h"

namespace optionfields {

struct Field {
  const char* key;  // the settings value
  std::function<int32_t(const Options::QOptions&)> stored;
};

inline const std::vector<Field>& Fields() {
  using O = Options::QOptions;
  static const std::vector<Field> fields = {
      {"Options_Quality", [](const O& o) { return OptionTables::RowToQuality(o.qualityRow); }},
      {"Options_Mpix", [](const O& o) { return OptionTables::RowToMpix(o.mpixRow); }},
      {"Options_ConvertOtherFormats", [](const O& o) { return int32_t{o.convertOtherFormats}; }},
      {"Options_Convert32", [](const O& o) { return int32_t{o.convert32}; }},
      {"Options_Convert8", [](const O& o) { return int32_t{o.convert8}; }},
      {"Options_PanoramicExtension", [](const O& o) { return int32_t{o.panoramicExtension}; }},
      {"Options_KeepDate", [](const O& o) { return int32_t{o.keepDate}; }},
      {"Options_KeepEXIF", [](const O& o) { return int32_t{o.keepExif}; }},
      {"Options_LowerCaseExt", [](const O& o) { return int32_t{o.lowerCaseExt}; }},
      {"Options_Progressive", [](const O& o) { return int32_t{o.progressive}; }},
      {"Options_PlainJpeg", [](const O& o) { return int32_t{o.plainJpeg}; }},
  };
  return fields;
}

struct Change {
  std::string name;
  std::function<void(Options::QOptions&)> apply;
};

// Each option away from its default alone, then all of them at once.
inline std::vector<Change> Changes() {
  using O = Options::QOptions;
  std::vector<Change> changes = {
      {"quality", [](O& o) { o.qualityRow = OptionTables::QualityToRow(80); }},
      {"mpix", [](O& o) { o.mpixRow = OptionTables::MpixToRow(OptionTables::kKeepDimensions); }},
      {"otherFormats", [](O& o) { o.convertOtherFormats = true; }},
      {"convert32", [](O& o) { o.convert32 = true; }},
      {"convert8", [](O& o) { o.convert8 = true; }},
      {"panoramic", [](O& o) { o.panoramicExtension = false; }},
      {"keepDate", [](O& o) { o.keepDate = false; }},
      {"keepExif", [](O& o) { o.keepExif = false; }},
      {"lowerCaseExt", [](O& o) { o.lowerCaseExt = false; }},
      {"progressive", [](O& o) { o.progressive = true; }},
      {"plainJpeg", [](O& o) { o.plainJpeg = true; }},
  };
  const std::vector<Change> single = changes;
  changes.push_back({"all", [single](O& o) {
                       for (const Change& c : single) c.apply(o);
                     }});
  return changes;
}

// Every field of a record, for comparisons that name what differs.
inline std::string Describe(const Options::QOptions& o) {
  return "quality row " + std::to_string(o.qualityRow) + ", mpix row " + std::to_string(o.mpixRow) +
         ", other formats " + std::to_string(o.convertOtherFormats) + ", 32-bit " + std::to_string(o.convert32) +
         ", 8-bit " + std::to_string(o.convert8) + ", panoramic " + std::to_string(o.panoramicExtension) +
         ", keep date " + std::to_string(o.keepDate) + ", keep EXIF " + std::to_string(o.keepExif) +
         ", lower-case extension " + std::to_string(o.lowerCaseExt) + ", progressive " +
         std::to_string(o.progressive) + ", plain JPEG " + std::to_string(o.plainJpeg);
}

}  // namespace optionfields
