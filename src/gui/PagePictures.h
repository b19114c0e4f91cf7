// PagePictures: the decorative 128 x 128 pictures of the wizard's pages,
// drawn with QPainter at the screen's pixel ratio so they stay sharp at any
// scaling. Our own artwork: a rounded tile in the page's colour with a
// simple symbol of what the page does.
#pragma once

#include <QPixmap>

namespace PagePictures {

enum class Kind { Input, Duplicates, NoDuplicates, Options, Output, Results, Finish };

inline constexpr int kSize = 128;

QPixmap Draw(Kind kind, qreal devicePixelRatio);

}  // namespace PagePictures
