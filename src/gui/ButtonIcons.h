// ButtonIcons: the pictures of the wizard's buttons. The desktop's icon theme
// provides them when it has an icon of the name; otherwise our own, drawn as
// vectors at every size the button asks for, so they stay sharp at any
// scaling.
#pragma once

#include <QIcon>

namespace ButtonIcons {

enum class Kind { Help, Back, Next, Start, StartAgain, HomePage, Problem, Exit };

// The theme's icon for `kind`, or our own drawing.
QIcon Icon(Kind kind);
// Our own drawing alone.
QIcon OwnIcon(Kind kind);

}  // namespace ButtonIcons
