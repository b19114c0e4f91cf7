// ExtLists: the three extension lists the application classifies files by
// (JPEG, readable, convertible), built once from the reader format table, and
// the application's own membership test.
//
// The test is a substring test of the lower-cased extension with its dot, not
// the table's lookup: ".jp" belongs to ".jpg.jpeg...", and the upper-case ".J"
// entry of the JPEG list never matches a lower-cased extension.
#pragma once

#include <cstdint>
#include <string>

namespace ExtLists {

struct QExtLists {
  std::string jpeg;         // reader format 8
  std::string readable;     // every reader row, in table order
  std::string convertible;  // the still-picture formats the run re-encodes
};

// Reader formats whose files the run converts, in list order.
inline constexpr int32_t kConvertibleFormats[] = {8, 3, 9, 10, 4, 23, 1, 2, 13, 14, 15, 16};

// Builds the lists from the reader table as it stands (a format whose codec
// library is missing has been removed from it and is absent here too).
QExtLists BuildExtensionLists();

// `ext` is an extension as QItemData keeps it: lower-cased, with its dot.
// No extension, and a bare "." (a name ending in a dot), belong to no list.
bool InList(const std::string& ext, const std::string& list);

// The extension of a file name from its last dot, with the dot, lower-cased
// (ASCII letters only); "" when the name has no dot.
std::string LowerExt(const std::string& name);

}  // namespace ExtLists
