// Banner: decoding through FFBasic::ImgFromBin (a small header in front of
// the JPEG bytes), then a plain copy into a QImage; the codec delivers rows
// top first, red first, without padding.
#include "Banner.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <cstring>
#include <vector>

#include "FFBasic.h"
#include "ImgBasic.h"

// The resources of a static library are registered by hand.
static void InitWizardResources() { Q_INIT_RESOURCE(Wizard); }

namespace {
const QByteArray* testSource = nullptr;
}

Banner::Banner(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setMinimumWidth(kWidth);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void Banner::SetSourceForTesting(const QByteArray* jpeg) { testSource = jpeg; }

QImage Banner::DecodeJpeg(const QByteArray& jpeg) {
  FFBasic::QBinHeader header{kWidth, kHeight, 24, static_cast<int32_t>(jpeg.size()), 0, 8};
  std::vector<uint8_t> bin(sizeof header + static_cast<size_t>(jpeg.size()));
  std::memcpy(bin.data(), &header, sizeof header);
  if (!jpeg.isEmpty()) std::memcpy(bin.data() + sizeof header, jpeg.constData(), static_cast<size_t>(jpeg.size()));
  ImgBasic::Qimg img;
  if (!FFBasic::ImgFromBin(bin.data(), static_cast<int64_t>(bin.size()), img)) {
    ImgBasic::ImgFree(img);
    return {};
  }
  QImage out;
  if (img.bitsPerPixel == 24 && img.width > 0 && img.height > 0) {
    out = QImage(img.data, img.width, img.height, img.width * 3, QImage::Format_RGB888).copy();
  } else if (img.bitsPerPixel == 8 && img.width > 0 && img.height > 0) {
    out = QImage(img.data, img.width, img.height, img.width, QImage::Format_Grayscale8).copy();
  }
  ImgBasic::ImgFree(img);
  return out;
}

bool Banner::EnsureDecoded() {
  if (!picture_.isNull()) return true;
  QByteArray jpeg;
  if (testSource) {
    jpeg = *testSource;
  } else {
    InitWizardResources();
    QFile file(QStringLiteral(":/pressola/banner.jpg"));
    if (file.open(QIODevice::ReadOnly)) jpeg = file.readAll();
  }
  if (!jpeg.isEmpty()) picture_ = DecodeJpeg(jpeg);
  return !picture_.isNull();
}

void Banner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (picture_.isNull()) return;
  // Centred; the strips left and right stay white.
  int left = (width() - kWidth) / 2;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(left, 0, kWidth, kHeight), picture_);
}

void Banner::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}
