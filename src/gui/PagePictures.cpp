// PagePictures: every symbol is drawn in a 128-unit square; the painter is
// scaled by the device pixel ratio, so the shapes are vector-sharp.
#include "PagePictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace PagePictures {
namespace {

struct Palette {
  QColor top, bottom;
};

// Input and Finish share the blue pair; NoDuplicates and Results share the green pair. The grey
// pair is returned only for a value outside the listed cases.
Palette TileColours(Kind kind) {
  switch (kind) {
    case Kind::Input: return {QColor(92, 170, 214), QColor(40, 110, 170)};
    case Kind::Duplicates: return {QColor(236, 170, 90), QColor(196, 112, 40)};
    case Kind::NoDuplicates: return {QColor(120, 196, 130), QColor(50, 140, 80)};
    case Kind::Options: return {QColor(150, 140, 210), QColor(92, 80, 170)};
    case Kind::Output: return {QColor(80, 190, 180), QColor(24, 120, 120)};
    case Kind::Results: return {QColor(120, 196, 130), QColor(50, 140, 80)};
    case Kind::Finish: return {QColor(92, 170, 214), QColor(40, 110, 170)};
  }
  return {Qt::gray, Qt::darkGray};
}

void Tile(QPainter& p, Kind kind) {
  Palette c = TileColours(kind);
  // The gradient runs from y 8 to y 120, the tile's top and bottom edges. The shadow is the same
  // rounded square moved 2 units right and down in translucent black. It is drawn first, so only
  // its lower-right rim shows past the tile.
  QLinearGradient g(0, 8, 0, 120);
  g.setColorAt(0, c.top);
  g.setColorAt(1, c.bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawRoundedRect(QRectF(10, 12, 112, 112), 22, 22);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(8, 8, 112, 112), 22, 22);
}

// A small photo print: white frame, sky, sun and a hill.
void Photo(QPainter& p, QRectF r, qreal angle) {
  // save and restore bracket the translate and rotate, so the print turns about its own centre and
  // later drawing is not rotated; f is r moved so its centre is the origin.
  p.save();
  p.translate(r.center());
  p.rotate(angle);
  QRectF f(-r.width() / 2, -r.height() / 2, r.width(), r.height());
  p.setPen(QPen(QColor(0, 0, 0, 50), 1));
  p.setBrush(QColor(252, 252, 248));
  p.drawRoundedRect(f, 3, 3);
  QRectF v = f.adjusted(5, 5, -5, -5);
  QLinearGradient sky(v.topLeft(), v.bottomLeft());
  sky.setColorAt(0, QColor(130, 196, 236));
  sky.setColorAt(1, QColor(246, 220, 170));
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  p.drawRect(v);
  p.setBrush(QColor(255, 206, 84));
  // The sun's centre is a quarter of the width in from the right edge and 30% down; its radius is
  // 13% of the view's height.
  p.drawEllipse(QPointF(v.right() - v.width() * 0.25, v.top() + v.height() * 0.3), v.height() * 0.13,
                v.height() * 0.13);
  QPainterPath hill;
  hill.moveTo(v.bottomLeft());
  // The hill is a curve from the bottom-left to the bottom-right corner, pulled up toward a point
  // 40% across and 35% down. Filling closes it along the bottom edge.
  hill.quadTo(QPointF(v.left() + v.width() * 0.4, v.top() + v.height() * 0.35), v.bottomRight());
  p.setBrush(QColor(60, 130, 76));
  p.drawPath(hill);
  p.restore();
}

// The darker back panel has a tab: its top edge sits 8 units down, then rises to r's top between
// 35% and 42% of the width. The front panel covers everything from 16 units down.
void Folder(QPainter& p, QRectF r, QColor colour) {
  QPainterPath back;
  back.moveTo(r.left(), r.top() + 8);
  back.lineTo(r.left() + r.width() * 0.35, r.top() + 8);
  back.lineTo(r.left() + r.width() * 0.42, r.top());
  back.lineTo(r.right(), r.top());
  back.lineTo(r.right(), r.bottom());
  back.lineTo(r.left(), r.bottom());
  back.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(colour.darker(125));
  p.drawPath(back);
  p.setBrush(colour);
  p.drawRoundedRect(QRectF(r.left(), r.top() + 16, r.width(), r.height() - 16), 4, 4);
}

QPen Stroke(QColor c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void Symbol(QPainter& p, Kind kind) {
  const QColor white(255, 255, 255);
  switch (kind) {
    case Kind::Input:
      Folder(p, QRectF(24, 40, 80, 62), QColor(255, 214, 110));
      Photo(p, QRectF(40, 26, 50, 40), -8);
      // This front flap is drawn over the lower half of the photo, so the print appears tucked
      // into the folder.
      p.setBrush(QColor(255, 226, 140));
      p.drawRoundedRect(QRectF(24, 62, 80, 40), 4, 4);
      break;
    case Kind::Duplicates:
      Photo(p, QRectF(24, 30, 56, 46), -8);
      Photo(p, QRectF(46, 50, 56, 46), 6);
      break;
    case Kind::NoDuplicates:
      Photo(p, QRectF(30, 30, 64, 52), -4);
      p.setPen(Stroke(white, 9));
      p.drawPolyline(QPolygonF({QPointF(52, 96), QPointF(64, 106), QPointF(92, 78)}));
      break;
    case Kind::Options: {
      p.setPen(Stroke(white, 6));
      const qreal ys[] = {40, 64, 88};
      // The three slider tracks lie at y 40, 64 and 88, each with its knob at a different x: 52,
      // 82 and 64.
      const qreal knobs[] = {52, 82, 64};
      for (int i = 0; i < 3; ++i) p.drawLine(QPointF(30, ys[i]), QPointF(98, ys[i]));
      p.setPen(Stroke(QColor(60, 50, 130), 3));
      p.setBrush(white);
      for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(knobs[i], ys[i]), 9, 9);
      break;
    }
    case Kind::Output:
      Folder(p, QRectF(24, 50, 80, 54), QColor(255, 214, 110));
      p.setPen(Stroke(white, 8));
      p.drawLine(QPointF(64, 20), QPointF(64, 62));
      p.drawPolyline(QPolygonF({QPointF(48, 48), QPointF(64, 64), QPointF(80, 48)}));
      break;
    case Kind::Results: {
      p.setPen(Qt::NoPen);
      p.setBrush(white);
      const qreal heights[] = {66, 44, 28};
      // The bars start at x 30, 55 and 80, each 18 wide, and all end at y 98. With heights 66, 44
      // and 28 their tops fall at 32, 54 and 70, so the bars step down under a falling arrow.
      for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(30 + i * 25, 98 - heights[i], 18, heights[i]), 3, 3);
      p.setPen(Stroke(QColor(255, 226, 120), 6));
      p.drawLine(QPointF(28, 30), QPointF(96, 66));
      p.drawPolyline(QPolygonF({QPointF(82, 68), QPointF(96, 66), QPointF(92, 52)}));
      break;
    }
    case Kind::Finish:
      p.setPen(Stroke(white, 12));
      p.drawPolyline(QPolygonF({QPointF(34, 66), QPointF(56, 88), QPointF(96, 40)}));
      break;
  }
}

}  // namespace

QPixmap Draw(Kind kind, qreal devicePixelRatio) {
  // setDevicePixelRatio makes the painter work in logical units, so the pixmap holds kSize times
  // the ratio device pixels while the drawing code keeps one coordinate system. The transparent
  // fill leaves the corners outside the rounded tile see-through.
  const int side = qRound(kSize * devicePixelRatio);
  QPixmap pixmap(side, side);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  Tile(p, kind);
  Symbol(p, kind);
  return pixmap;
}

}  // namespace PagePictures
