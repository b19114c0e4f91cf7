// UpdateCheck: the first-show trigger of the update check.
#include "UpdateCheck.h"

#include <QApplication>
#include <QWidget>

#include "Hints.h"
#include "NetUpdate.h"
#include "ScreenPlacement.h"
#include "Settings.h"
#include "TextFormat.h"
#include "UpdateForm.h"
#include "WebAddresses.h"

namespace UpdateCheck {

QOutcome RunAtFirstShow(QWidget* mainWindow, RegWrap::QRegistry* store) {
  NetUpdate::Net_Update checker;
  checker.SetUpdateUrl(WebAddresses::UpdateInfo());
  checker.releaseDate = WinUtils::ParseDate(NetUpdate::kReleaseDateText, 0);
  checker.checkInterval = Settings::kUpdateInterval;
  checker.nextCheckDate = Settings::ReadOrStartUpdateNextDate(store);

  QOutcome outcome;
  if (!checker.IsDue()) return outcome;
  outcome.due = true;

  // The download blocks the window: the note is painted first, and the busy
  // cursor shows while it runs.
  // The note and the update window belong over the main window: it gets a
  // moment to reach the screen and paint before the download blocks.
  ScreenPlacement::WaitUntilExposed(mainWindow);
  const int noteX = mainWindow ? mainWindow->x() + 5 : 5;
  const int noteY = mainWindow ? mainWindow->y() + 5 : 5;
  Hints::ShowHintAt(noteX, noteY, kWaitNote);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  checker.Check();
  QApplication::restoreOverrideCursor();
  Hints::HideHint();

  // Stored before the window opens, so that the date is kept whatever
  // happens while the user reads it.
  Settings::WriteUpdateNextDate(store, checker.nextCheckDate);
  outcome.status = checker.status;
  if (checker.status == NetUpdate::kNewerRelease) {
    TfrmUpdate form(checker, mainWindow);
    form.exec();
  }
  return outcome;
}

}  // namespace UpdateCheck
