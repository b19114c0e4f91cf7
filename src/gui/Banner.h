// Banner: the title strip at the top of the main window. The picture is a
// JPEG carried inside the program and decoded through our own JPEG codec
// library, so a program whose codec library is missing or damaged notices
// it at once. A wider window shows it centred on white; a click opens the
// home page.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <functional>

class Banner : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 728;
  static constexpr int kHeight = 90;

  explicit Banner(QWidget* parent = nullptr);

  // Decodes the embedded picture when it is not decoded yet; false when it
  // cannot be decoded.
  bool EnsureDecoded();
  bool Decoded() const { return !picture_.isNull(); }
  // Decodes a JPEG through the codec library; a null image on failure.
  static QImage DecodeJpeg(const QByteArray& jpeg);
  // The embedded picture's bytes; tests may replace them.
  static void SetSourceForTesting(const QByteArray* jpeg);

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
};
