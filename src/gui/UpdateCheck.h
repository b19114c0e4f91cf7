// UpdateCheck: the update check that the main window runs at its first show.
//
// The check is due when the stored next check date has come. A missing or
// unusable date is replaced by "15 days from today" and stored, so a fresh
// installation does not check on its first start but does 15 days later
// (left unstored, the date would stay "15 days from today" for ever and the
// check would never come). When due, a popup
// note tells the user to wait while the (bounded) download blocks the
// window, the update-found window follows when a newer release exists, and
// the next check date, 15 days on whatever the outcome, goes back to the
// settings store.
#pragma once

#include <cstdint>

#include "RegWrap.h"

class QWidget;

namespace UpdateCheck {

inline constexpr const char* kWaitNote = "Please wait while checking for updates...";

struct QOutcome {
  bool due = false;     // a check ran
  uint8_t status = 0;   // the checker's status after it
};

// Runs the check for `mainWindow` with the open settings `store`.
QOutcome RunAtFirstShow(QWidget* mainWindow, RegWrap::QRegistry* store);

}  // namespace UpdateCheck
