/*
 * Keeps one popup label for busy-time notes and sets control tool tips. The label lives behind a
 * function-local QPointer, and CurrentHint reads the same pointer. HideHint deletes the label,
 * which leaves the pointer null, so the next ShowHintAt builds a fresh one.
 */
#include "Hints.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace Hints {
namespace {

constexpr int kMaxHintWidth = 800;
constexpr int kPadding = 4;

QPointer<QLabel>& Note() {
  static QPointer<QLabel> note;
  return note;
}

QLabel* MakeNote() {
  auto* note = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  note->setObjectName(QStringLiteral("PopupNote"));
  note->setAttribute(Qt::WA_ShowWithoutActivating);
  note->setAttribute(Qt::WA_DeleteOnClose);
  note->setPalette(QToolTip::palette());
  note->setFont(QToolTip::font());
  note->setAutoFillBackground(true);
  note->setFrameStyle(QFrame::Box | QFrame::Plain);
  note->setMargin(kPadding);
  note->setWordWrap(true);
  note->setTextFormat(Qt::PlainText);
  return note;
}

}  // namespace

void ShowHintAt(int x, int y, const std::string& text) {
  if (text.empty()) return;
  QPointer<QLabel>& note = Note();
  if (!note) note = MakeNote();
  const QString qtext = QString::fromStdString(text);
  const QPoint at(x, y);
  QScreen* screen = QGuiApplication::screenAt(at);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->geometry().width() : 1600;
  // Example: a 1920-pixel screen gives min(800, 960) = 800, and a 1280-pixel one gives 640. With
  // no screen at all, the 1600 fallback gives 800.
  const int maxWidth = std::min(kMaxHintWidth, screenWidth / 2);
  // frame covers the frame line and the margin on both sides. The text wraps to maxWidth minus
  // frame, and the label is fixed to the measured text plus frame.
  const int frame = 2 * (note->frameWidth() + kPadding);
  const QRect textSize = note->fontMetrics().boundingRect(QRect(0, 0, maxWidth - frame, 0),
                                                           Qt::TextWordWrap, qtext);
  note->setText(qtext);
  note->setFixedSize(textSize.width() + frame + 1, textSize.height() + frame);
  note->move(at);
  note->show();
  note->raise();
  // The caller usually blocks next (a download): paint now.
  note->repaint();
  // Handles paint and window events now but leaves clicks and keys queued.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void HideHint() {
  if (QLabel* note = Note()) {
    note->hide();
    delete note;
  }
}

QWidget* CurrentHint() {
  QLabel* note = Note();
  return note && note->isVisible() ? note : nullptr;
}

void SetControlHint(QWidget* control, const std::string& text) {
  if (!control) return;
  control->setToolTip(QString::fromStdString(text));
}

}  // namespace Hints
