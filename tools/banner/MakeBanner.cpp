// MakeBanner: draws the wizard's 728 x 90 title banner and writes it as a
// JPEG. Run once when the artwork changes; the result is committed as
// src/gui/resources/banner.jpg and embedded in the program.
//
//   g++ -std=c++20 -fPIC tools/banner/MakeBanner.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make-banner
//   QT_QPA_PLATFORM=offscreen /tmp/make-banner src/gui/resources/banner.jpg
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

// Banner size in pixels; every drawing step below places its shapes in this 728 by 90 space, and
// main sizes the image from the same two constants.
constexpr int kWidth = 728;
constexpr int kHeight = 90;

// Must run first: the diagonal gradient covers every pixel, and the glows and later layers are
// painted over it.
void DrawBackground(QPainter& p) {
  QLinearGradient sky(0, 0, kWidth, kHeight);
  sky.setColorAt(0.0, QColor(18, 74, 92));
  sky.setColorAt(0.55, QColor(24, 104, 112));
  sky.setColorAt(1.0, QColor(40, 62, 110));
  p.fillRect(0, 0, kWidth, kHeight, sky);
  // Soft out-of-focus lights, as on a photo taken at dusk.
  const struct { int x, y, r, alpha; } lights[] = {
      {430, 20, 60, 38}, {520, 70, 44, 30}, {610, 30, 70, 34}, {690, 80, 36, 26}, {360, 85, 30, 22}};
  // Each glow fades from its alpha at the centre to fully transparent at radius r, and the circle
  // drawn has that same radius, so no edge shows; the first is centred at (430, 20), radius 60,
  // centre alpha 38 of 255.
  for (const auto& l : lights) {
    QRadialGradient glow(l.x, l.y, l.r);
    glow.setColorAt(0.0, QColor(255, 236, 190, l.alpha));
    glow.setColorAt(1.0, QColor(255, 236, 190, 0));
    p.setBrush(glow);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(l.x, l.y), l.r, l.r);
  }
}

// Three photo prints, the front one pressed flatter than the others.
void DrawPrints(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const struct { double x, y, w, h, angle; } prints[] = {
      {22, 16, 50, 40, -10}, {34, 20, 50, 40, 6}, {46, 30, 54, 36, 0}};
  // save and restore keep the translate and rotate from piling up, so each print turns about its
  // own centre; the first turns -10 degrees about (22 + 25, 16 + 20) = (47, 36).
  for (const auto& pr : prints) {
    p.save();
    p.translate(pr.x + pr.w / 2, pr.y + pr.h / 2);
    p.rotate(pr.angle);
    // Centred on the origin after the translate, so the rotation turns the print in place.
    QRectF frame(-pr.w / 2, -pr.h / 2, pr.w, pr.h);
    p.setPen(QPen(QColor(0, 0, 0, 60), 1));
    p.setBrush(QColor(250, 250, 246));
    p.drawRoundedRect(frame, 2, 2);
    // A 4-pixel white border stays between the frame edge and the picture.
    QRectF photo = frame.adjusted(4, 4, -4, -4);
    QLinearGradient view(photo.topLeft(), photo.bottomLeft());
    view.setColorAt(0.0, QColor(120, 190, 230));
    // Stops at 0.6 and 0.61 make an almost hard horizon between the warm sky and the green ground.
    view.setColorAt(0.6, QColor(250, 214, 150));
    view.setColorAt(0.61, QColor(70, 140, 90));
    view.setColorAt(1.0, QColor(40, 100, 60));
    p.setPen(Qt::NoPen);
    p.setBrush(view);
    p.drawRect(photo);
    QPainterPath hill;
    hill.moveTo(photo.left(), photo.bottom());
    // The control point sits 35% down from the picture's top, so the curve bulges upward from the
    // bottom-left corner to the bottom-right one.
    hill.quadTo(photo.center().x(), photo.top() + photo.height() * 0.35, photo.right(), photo.bottom());
    p.setBrush(QColor(52, 112, 70));
    p.drawPath(hill);
    p.restore();
  }
  // The press: two arrows squeezing the stack.
  p.setPen(QPen(QColor(255, 200, 90), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Both arrows sit on x = 112: the upper one points down to y 34 and the lower one points up to y
  // 56, towards each other.
  p.drawLine(QPointF(112, 18), QPointF(112, 34));
  p.drawPolyline(QPolygonF({QPointF(106, 28), QPointF(112, 34), QPointF(118, 28)}));
  p.drawLine(QPointF(112, 72), QPointF(112, 56));
  p.drawPolyline(QPolygonF({QPointF(106, 62), QPointF(112, 56), QPointF(118, 62)}));
}

void DrawWords(QPainter& p) {
  // The point size of 1 is replaced by setPixelSize, so the text size does not depend on the
  // screen's DPI.
  QFont name("DejaVu Sans", 1, QFont::Bold);
  name.setPixelSize(38);
  name.setLetterSpacing(QFont::PercentageSpacing, 104);
  p.setFont(name);
  // The translucent shadow is drawn first, 2 pixels right and down, so the white text lands on top
  // of it.
  p.setPen(QColor(0, 0, 0, 70));
  p.drawText(QPoint(140, 52), "Pressola");
  p.setPen(QColor(255, 255, 255));
  p.drawText(QPoint(138, 50), "Pressola");

  QFont line("DejaVu Sans", 1);
  line.setPixelSize(15);
  p.setFont(line);
  p.setPen(QColor(214, 236, 236));
  p.drawText(QPoint(140, 74), "Smaller photo folders. The same memories.");
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-banner OUTPUT.jpg\n");
    return 2;
  }
  // Painted as RGB32, then converted to RGB888 and saved as JPEG at quality 90; the exit code is 2
  // for wrong usage, 1 when the file cannot be written, 0 otherwise.
  QImage banner(kWidth, kHeight, QImage::Format_RGB32);
  QPainter p(&banner);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  DrawBackground(p);
  DrawPrints(p);
  DrawWords(p);
  // The painter is ended before the image is converted and saved.
  p.end();
  if (!banner.convertToFormat(QImage::Format_RGB888).save(argv[1], "JPEG", 90)) {
    std::fprintf(stderr, "make-banner: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
