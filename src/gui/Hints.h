// Hints: the popup note (a tool-tip style window at a screen position, shown
// while the program is busy, for example checking for updates) and control
// tool tips.
#pragma once

#include <string>

class QWidget;

namespace Hints {

// Shows `text` in the note with its top left corner at the screen position
// (x, y), wrapped to at most min(800, half the screen width) pixels. The note
// is made once and reused; it is painted before returning, so it shows even
// when the caller blocks next. An empty text does nothing.
void ShowHintAt(int x, int y, const std::string& text);
// Removes the note.
void HideHint();
// The note while it is shown, else nullptr (tests, screenshots).
QWidget* CurrentHint();

// The control's tool tip; an empty text shows none.
void SetControlHint(QWidget* control, const std::string& text);

}  // namespace Hints
