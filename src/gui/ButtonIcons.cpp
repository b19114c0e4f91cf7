// ButtonIcons: a QIconEngine that paints each symbol on demand in a 24-unit
// square, in the palette's colours of the state asked for (disabled icons
// are greyed by drawing them grey, not by fading a bitmap).
#include "ButtonIcons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace ButtonIcons {
namespace {

// Gives each kind its icon-theme name, which Icon looks up first. The empty string after the
// switch is reached only by a value outside the enum.
const char* ThemeName(Kind kind) {
  switch (kind) {
    case Kind::Help: return "help-browser";
    case Kind::Back: return "go-previous";
    case Kind::Next: return "go-next";
    case Kind::Start: return "media-playback-start";
    case Kind::StartAgain: return "view-refresh";
    case Kind::HomePage: return "go-home";
    case Kind::Problem: return "mail-send";
    case Kind::Exit: return "application-exit";
  }
  return "";
}

// Gives the colour each symbol is painted in for every mode except Disabled. Back and Next share
// one green so the pair matches.
QColor Accent(Kind kind) {
  switch (kind) {
    case Kind::Help: return QColor(52, 120, 200);
    case Kind::Back:
    case Kind::Next: return QColor(0, 128, 64);
    case Kind::Start: return QColor(0, 140, 70);
    case Kind::StartAgain: return QColor(40, 110, 170);
    case Kind::HomePage: return QColor(200, 120, 30);
    case Kind::Problem: return QColor(92, 80, 170);
    case Kind::Exit: return QColor(170, 50, 50);
  }
  return Qt::black;
}

// Draws one symbol in a 24-by-24-unit square. The caller has already translated and scaled the
// painter, so every coordinate here is in those units. `c` is either the accent or the palette's
// disabled text colour.
void Paint(QPainter& p, Kind kind, const QColor& c) {
  const QColor white(255, 255, 255);
  // Shared stroke, 2.4 units wide with round ends, for the outlined symbols: StartAgain, HomePage,
  // Problem and Exit.
  QPen line(c, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (kind) {
    case Kind::Help: {
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QRectF(2, 2, 20, 20));
      QFont f = QApplication::font();
      f.setBold(true);
      f.setPixelSize(15);
      p.setFont(f);
      // The question mark is white in every mode, so a disabled Help icon shows white on grey.
      p.setPen(white);
      p.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case Kind::Back:
    case Kind::Next: {
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(QRectF(2, 2, 20, 20));
      QPen arrow(white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      p.setPen(arrow);
      // `s` mirrors the arrow. For Next (s = 1) the shaft runs from x 7 to 17 and the tip is at
      // 17. For Back (s = -1) it runs from 17 to 7 and the tip is at 7.
      const qreal s = kind == Kind::Next ? 1 : -1;
      p.drawLine(QPointF(12 - 5 * s, 12), QPointF(12 + 5 * s, 12));
      // The head is two strokes meeting at the tip (12 + 5s, 12), each end 4.5 units back along x
      // and 4.5 units up or down.
      p.drawPolyline(QPolygonF({QPointF(12 + 0.5 * s, 7.5), QPointF(12 + 5 * s, 12), QPointF(12 + 0.5 * s, 16.5)}));
      break;
    }
    case Kind::Start: {
      QPainterPath play;
      play.moveTo(6, 3);
      play.lineTo(21, 12);
      play.lineTo(6, 21);
      play.closeSubpath();
      // The triangle's outline is drawn a little darker than its fill.
      p.setPen(QPen(c.darker(115), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(c);
      p.drawPath(play);
      break;
    }
    case Kind::StartAgain: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      // Qt arc angles are in sixteenths of a degree. The arc starts at 60 degrees and sweeps 270
      // degrees counter-clockwise, leaving a gap at the upper right; the arrowhead polygon sits at
      // the arc's start.
      p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 270 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawPolygon(QPolygonF({QPointF(13, 1.5), QPointF(19.5, 4.5), QPointF(13.5, 9)}));
      break;
    }
    case Kind::HomePage: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(12, 3.5), QPointF(21, 12)}));
      p.drawPolyline(QPolygonF({QPointF(6, 10), QPointF(6, 20.5), QPointF(18, 20.5), QPointF(18, 10)}));
      p.drawRect(QRectF(10, 14, 4, 6.5));
      break;
    }
    case Kind::Problem: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(2.5, 5.5, 19, 13), 2, 2);
      p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(12, 13), QPointF(20.5, 7)}));
      break;
    }
    case Kind::Exit: {
      p.setPen(line);
      p.setBrush(Qt::NoBrush);
      // The arc from 120 degrees sweeping 300 degrees leaves a 60-degree gap centred on the top.
      // The vertical stroke from y 2.5 to 11 passes through that gap.
      p.drawArc(QRectF(4, 4.5, 16, 16), 120 * 16, 300 * 16);
      p.drawLine(QPointF(12, 2.5), QPointF(12, 11));
      break;
    }
  }
}

// Holds no pixmaps: every request repaints the vector drawing. The icon's On/Off state is ignored.
class OwnEngine : public QIconEngine {
 public:
  explicit OwnEngine(Kind kind) : kind_(kind) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    // Saving and restoring keeps the translation, scale and antialiasing hint from leaking into
    // the caller's painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(rect.topLeft());
    // Fits the largest centred square into `rect` and maps the 24 units onto it. Example: a 32×24
    // rect gives side 24, a shift of 4 to the right and a scale of 1.
    const qreal side = std::min(rect.width(), rect.height());
    painter->translate((rect.width() - side) / 2.0, (rect.height() - side) / 2.0);
    painter->scale(side / 24.0, side / 24.0);
    QColor colour = mode == QIcon::Disabled ? QApplication::palette().color(QPalette::Disabled, QPalette::WindowText)
                                            : Accent(kind_);
    Paint(*painter, kind_, colour);
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  // Builds a pixmap of size × scale device pixels with that device pixel ratio, then paints in
  // logical size. For example, 24×24 at scale 2 gives 48×48 pixels drawn through the same 24-unit
  // transform. It is filled transparent first, so only the symbol is opaque.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pm(size * scale);
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  // QIcon copies its engine through clone, so each copy keeps the same kind.
  QIconEngine* clone() const override { return new OwnEngine(kind_); }

 private:
  Kind kind_;
};

}  // namespace

// The QIcon takes ownership of the new engine.
QIcon OwnIcon(Kind kind) { return QIcon(new OwnEngine(kind)); }

// Uses the theme's icon when the theme has one of that name; otherwise uses the vector drawing.
QIcon Icon(Kind kind) { return QIcon::fromTheme(QString::fromLatin1(ThemeName(kind)), OwnIcon(kind)); }

}  // namespace ButtonIcons
