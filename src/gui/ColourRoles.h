// ColourRoles: every coloured text of the wizard, in one table, and the one
// function that picks its colour from the palette it is drawn on.
//
// On a light palette each role keeps its designed colour. On a dark palette
// (one where white text reads better than black on the window) the designed
// colours are mostly dark too (navy, maroon, green) and vanish; there each
// role takes a variant of its colour, same hue and saturation, lightened
// just enough to reach the WCAG 2 AA contrast against its background: 4.5:1
// for text, 3:1 for the large page titles.
#pragma once

#include <QColor>
#include <QPalette>

namespace ColourRoles {

enum class Role {
  Title,              // page titles (green)
  TitleWarning,       // "Duplicates found", results that were not a full success (amber)
  QuickHelp,          // the quick-help line under the title
  InputStatus,        // "Found N optimizable files..." (navy, bold)
  ShortOfSpace,       // free-space line when space is short (maroon, bold)
  LowResolution,      // "WARNING: Image resolution low" (violet, bold)
  DupKept,            // duplicates list: a file that is kept
  DupLeftOut,         // duplicates list: a file that is left out
  DupKeptFocused,     // the same on the focused row while the list has focus
  DupLeftOutFocused,
  Link,               // the progress window's tutorial link
  Count
};

struct RoleEntry {
  Role role;
  const char* name;
  QColor designed;               // the colour on light palettes
  QPalette::ColorRole background;  // what the text is drawn on
  double minimumContrast;        // WCAG ratio wanted on dark palettes
};

// The table, indexed by Role.
const RoleEntry& Entry(Role role);

// The colour of `role` on `palette`, against its usual background.
QColor Pick(Role role, const QPalette& palette);
// The same against another background (the focused row's selection colour).
QColor Pick(Role role, const QPalette& palette, const QColor& background);

// The title role for a title colour the core hands over (green or amber).
Role TitleRoleFor(int r, int g, int b);

// WCAG 2 relative luminance (0 black .. 1 white) and contrast ratio (1..21).
double RelativeLuminance(const QColor& c);
double ContrastRatio(const QColor& a, const QColor& b);
// True when white text reads better than black on the palette's window.
bool IsDark(const QPalette& palette);

}  // namespace ColourRoles
