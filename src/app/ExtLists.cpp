// ExtLists: extension lists from the reader table, and their membership test.
#include "ExtLists.h"

#include "FFBasic.h"

namespace ExtLists {

QExtLists BuildExtensionLists() {
  QExtLists lists;
  lists.jpeg = FFBasic::FFExtensions(8, FFBasic::kReaders);
  lists.readable = FFBasic::FFExtensionList(0, FFBasic::kReaders);
  for (int32_t id : kConvertibleFormats) lists.convertible += FFBasic::FFExtensions(id, FFBasic::kReaders);
  return lists;
}

bool InList(const std::string& ext, const std::string& list) {
  // A lone "." would be found in every list; only Linux lets a name end in one.
  return ext.size() >= 2 && list.find(ext) != std::string::npos;
}

std::string LowerExt(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return ext;
}

}  // namespace ExtLists
