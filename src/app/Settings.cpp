// Settings: opening the program's key and the values that belong to no page
// model. Reads never fail (defaults), writes report but never raise.
#include "Settings.h"

#include <cmath>

#include "WinUtils.h"

namespace Settings {

QStore OpenSettings(std::string& fatalText) {
  fatalText.clear();
  QStore store = RegWrap::OpenStore();
  if (store && RegWrap::OpenKey(store.get(), kKeyPath, true)) return store;
  RegWrap::CloseStore(store);
  fatalText = kRegistryErrorText;
  return nullptr;
}

void CloseSettings(QStore& store) { RegWrap::CloseStore(store); }

std::string ReadInputLastUsedFolder(RegWrap::QRegistry* store) {
  return RegWrap::ReadString(store, kInputLastUsedFolder, WinUtils::PicturesFolder());
}

bool WriteInputLastUsedFolder(RegWrap::QRegistry* store, const std::string& folder) {
  return RegWrap::WriteString(store, kInputLastUsedFolder, folder);
}

std::string ReadOutputLastUsedFolder(RegWrap::QRegistry* store) {
  return RegWrap::ReadString(store, kOutputLastUsedFolder, WinUtils::DocumentsFolder());
}

bool WriteOutputLastUsedFolder(RegWrap::QRegistry* store, const std::string& folder) {
  return RegWrap::WriteString(store, kOutputLastUsedFolder, folder);
}

double DefaultUpdateNextDate() { return std::floor(WinUtils::NowDateTime()) + kUpdateInterval; }

double ReadUpdateNextDate(RegWrap::QRegistry* store) {
  return RegWrap::ReadDate(store, kUpdateNextDate, DefaultUpdateNextDate());
}

bool WriteUpdateNextDate(RegWrap::QRegistry* store, double date) {
  return RegWrap::WriteDate(store, kUpdateNextDate, date);
}

double ReadOrStartUpdateNextDate(RegWrap::QRegistry* store) {
  // Every usable date is positive, so -1 tells "none" apart.
  const double stored = RegWrap::ReadDate(store, kUpdateNextDate, -1.0);
  if (stored >= 0) return stored;
  const double next = DefaultUpdateNextDate();
  WriteUpdateNextDate(store, next);
  return next;
}

}  // namespace Settings
