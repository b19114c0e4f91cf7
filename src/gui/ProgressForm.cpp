/*
 * Builds and drives the non-modal, always-on-top progress window that a run feeds through the
 * Work::ProgressView calls. Open resets the figures, centres the window and registers it as the
 * current one; SetOptionsLine and Update fill the labels; Close hides it and clears the
 * registration. A file-local static pointer holds the open window, and the destructor clears it as
 * well, so Current never hands out a destroyed TfrmProgress. Stop, from the button or from plain
 * Esc, only calls the pause callback. While open_ is set, the close box and outside reject() calls
 * are ignored, so the window stays up until Close.
 */
#include "ProgressForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ColourRoles.h"
#include "GuiDialogs.h"
#include "Hints.h"
#include "ScreenPlacement.h"
#include "TextFormat.h"
#include "WebAddresses.h"

namespace {

// The design client size in pixels. FitToText only ever enlarges the window beyond this, never
// below it.
constexpr int kClientWidth = 742;
constexpr int kClientHeight = 316;

// The function-local static starts as nullptr on first use. Open, Close, the destructor and
// Current all share it.
TfrmProgress*& CurrentProgress() {
  static TfrmProgress* current = nullptr;
  return current;
}

// Every label is plain text, so a path or option line containing characters such as < is shown
// literally and not parsed as markup.
QLabel* AddLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Converts with an explicit length, so the whole std::string is taken, embedded zero bytes
// included.
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
}

// Emits clicked only for a left-button release inside the label. Pressing on the link and dragging
// off before releasing cancels the click, as it would on a button.
void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

// The flags give a title bar with only a close box, keep the window above others and hint a fixed
// size. Building the controls and showing zeros here makes the window ready before the first Open.
TfrmProgress::TfrmProgress(PauseCallback onPause, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      onPause_(std::move(onPause)) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(QGuiApplication::applicationDisplayName());
  setModal(false);
  BuildControls();
  ShowZeros();
}

TfrmProgress::~TfrmProgress() {
  if (CurrentProgress() == this) CurrentProgress() = nullptr;
}

void TfrmProgress::BuildControls() {
  // The group box's title is bold, its contents are not.
  boxProgress = new QGroupBox(QStringLiteral("Please wait while files are being optimized"), this);
  boxProgress->setObjectName(QStringLiteral("boxProgress"));
  QFont boldFont = font();
  boldFont.setBold(true);
  boxProgress->setFont(boldFont);
  // The controls sit on an inner widget so they can get the normal font back while the box title
  // stays bold.
  auto* inside = new QWidget(boxProgress);
  QFont normalFont = font();
  normalFont.setBold(false);  // explicitly, or the box's bold would be inherited
  inside->setFont(normalFont);

  barProgress = new QProgressBar(inside);
  barProgress->setObjectName(QStringLiteral("barProgress"));
  // Update clamps its percentage into this same 0..100 range.
  barProgress->setRange(0, 100);
  barProgress->setTextVisible(false);
  labOptions = AddLabel(QString(), "labOptions", inside);
  labOptions->setWordWrap(true);

  auto* label11 = AddLabel(QStringLiteral("Saved space:"), "Label11", inside);
  labGain = AddLabel(QString(), "labGain", inside);
  auto* label12 = AddLabel(QStringLiteral("Elapsed time:"), "Label12", inside);
  labElapsed = AddLabel(QString(), "labElapsed", inside);
  auto* label13 = AddLabel(QStringLiteral("Remaining time:"), "Label13", inside);
  labRemaining = AddLabel(QString(), "labRemaining", inside);
  // Of all the figures, only the remaining time is bold.
  labRemaining->setFont(boldFont);

  btnStop = new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), QStringLiteral("&Stop"), inside);
  btnStop->setObjectName(QStringLiteral("btnStop"));
  // With auto-default off, Enter does not press Stop.
  btnStop->setAutoDefault(false);
  // Adds three average character widths to the natural width, e.g. a hint of 80 pixels with
  // 7-pixel characters gives a minimum of 101.
  btnStop->setMinimumWidth(btnStop->sizeHint().width() + 3 * fontMetrics().averageCharWidth());
  Hints::SetControlHint(btnStop, "Pause or stop optimization");
  connect(btnStop, &QPushButton::clicked, this, &TfrmProgress::btnStopClick);

  auto* figures = new QGridLayout;
  figures->setHorizontalSpacing(2 * fontMetrics().averageCharWidth());
  figures->addWidget(label11, 0, 0);
  figures->addWidget(labGain, 0, 1);
  figures->addWidget(label12, 1, 0);
  figures->addWidget(labElapsed, 1, 1);
  figures->addWidget(label13, 2, 0);
  figures->addWidget(labRemaining, 2, 1);
  // Column 1 takes the spare width, so the values get the room. Stop spans all three rows at the
  // right edge, centred vertically.
  figures->setColumnStretch(1, 1);
  figures->addWidget(btnStop, 0, 2, 3, 1, Qt::AlignRight | Qt::AlignVCenter);

  auto* insideLayout = new QVBoxLayout(inside);
  insideLayout->setContentsMargins(0, 0, 0, 0);
  insideLayout->addWidget(barProgress);
  insideLayout->addWidget(labOptions);
  // Equal stretches above and below the figures centre them in any extra height.
  insideLayout->addStretch(1);
  insideLayout->addLayout(figures);
  insideLayout->addStretch(1);
  auto* boxLayout = new QVBoxLayout(boxProgress);
  boxLayout->addWidget(inside);

  // The way to the tutorial.
  labText1 = AddLabel(QStringLiteral("Would you like your photos to look their best at the smallest size?"), "labText1",
                      this);
  labText2 = AddLabel(
      QStringLiteral("Our short tutorial shows which quality and size limit suit e-mail, the web and prints,"),
      "labText2", this);
  labText3 = AddLabel(QStringLiteral("and how to make the most of every option of this program."), "labText3", this);
  labLink1 = new TLinkLabel(QStringLiteral("Click here to find out"), this);
  labLink1->setObjectName(QStringLiteral("labLink1"));
  // A named family with a sans-serif style hint, so a similar font is used where that family is
  // missing.
  QFont linkFont(QStringLiteral("Verdana"), 10, QFont::Bold);
  linkFont.setStyleHint(QFont::SansSerif);
  linkFont.setUnderline(true);
  labLink1->setFont(linkFont);
  QPalette linkPalette = labLink1->palette();
  // The link colour comes from the colour-role helper, applied to WindowText so the plain-text
  // label draws in it.
  linkPalette.setColor(QPalette::WindowText, ColourRoles::Pick(ColourRoles::Role::Link, linkPalette));
  labLink1->setPalette(linkPalette);
  connect(labLink1, &TLinkLabel::clicked, this, &TfrmProgress::labLink1Click);

  auto* layout = new QVBoxLayout(this);
  // Stretch 1 lets the group box take any extra height, keeping the tutorial lines together at the
  // bottom.
  layout->addWidget(boxProgress, 1);
  layout->addSpacing(fontMetrics().height());
  layout->addWidget(labText1);
  layout->addWidget(labText2);
  layout->addWidget(labText3);
  layout->addSpacing(fontMetrics().height() / 3);
  layout->addWidget(labLink1, 0, Qt::AlignLeft);

  // Must come last, because FitToText measures the finished layout.
  FitToText();
}

// The design size, or more when the desktop's font needs it or the options
// line wraps: a wrapped label's height depends on the width, which the
// layout's minimum size does not count.
void TfrmProgress::FitToText() {
  QLayout* l = layout();
  // Activating first makes minimumSize reflect the current label texts.
  l->activate();
  const int width = std::max(kClientWidth, l->minimumSize().width());
  int height = std::max(kClientHeight, l->minimumSize().height());
  // The wrapped options line makes the needed height depend on width. For example, if three
  // wrapped lines make totalHeightForWidth(742) return 340, the height becomes 340 instead of 316.
  if (l->hasHeightForWidth()) height = std::max(height, l->totalHeightForWidth(width));
  // A fixed size, so the user cannot resize. A later call can also shrink the window back, but
  // never below the design size.
  setFixedSize(width, height);
}

void TfrmProgress::ShowZeros() {
  barProgress->setValue(0);
  labOptions->clear();
  labGain->clear();
  labElapsed->setText(FromUtf8(WinUtils::FormatDuration(0)));
  labRemaining->setText(FromUtf8(WinUtils::FormatDuration(0)));
}

TfrmProgress* TfrmProgress::Current() { return CurrentProgress(); }

void TfrmProgress::Open() {
  // Resets before show, so the last run's figures never appear.
  ShowZeros();
  open_ = true;
  CurrentProgress() = this;
  // Uses the active window's screen when there is one, else the primary screen. FitToText has
  // already set the final size, which centring needs.
  QScreen* screen = QApplication::activeWindow() ? QApplication::activeWindow()->screen()
                                                 : QGuiApplication::primaryScreen();
  ScreenPlacement::CentreOnScreen(*this, screen);
  show();
  raise();
  activateWindow();
  // Focus on Stop lets the keyboard reach it at once.
  btnStop->setFocus();
}

void TfrmProgress::SetOptionsLine(const std::string& text) {
  labOptions->setText(FromUtf8(text));
  // A new options line may wrap differently, so the window is resized while visible.
  FitToText();
}

void TfrmProgress::Update(int32_t barPercent, const std::string& gainText, double elapsedSeconds,
                          double remainingSeconds) {
  // Out-of-range values are clamped, e.g. 130 shows as 100 and -5 as 0.
  barProgress->setValue(std::clamp(barPercent, 0, 100));
  labElapsed->setText(FromUtf8(WinUtils::FormatDuration(elapsedSeconds)));
  labRemaining->setText(FromUtf8(WinUtils::FormatDuration(remainingSeconds)));
  labGain->setText(FromUtf8(gainText));
}

void TfrmProgress::Close() {
  // Clearing open_ first lets the close box and reject() behave normally afterwards. The window is
  // hidden, not destroyed, so the next run reuses it.
  open_ = false;
  if (CurrentProgress() == this) CurrentProgress() = nullptr;
  hide();
}

// Pending events are handled here, so the window can repaint and a Stop click can arrive while the
// caller is working.
void TfrmProgress::ProcessEvents() { QCoreApplication::processEvents(); }

void TfrmProgress::btnStopClick() {
  // An empty callback makes Stop do nothing.
  if (onPause_) onPause_();
}

void TfrmProgress::labLink1Click() { GuiDialogs::OpenTarget(WebAddresses::TutorialPage()); }

void TfrmProgress::reject() {
  // QDialog turns Esc and the close box into reject(); both are handled
  // before they get here, so only an outside reject() lands here: ignore it
  // while a run shows the window.
  if (!open_) QDialog::reject();
}

// Plain Esc becomes a click on Stop and goes through the same callback. Any other key, including
// Esc with a modifier, takes QDialog's usual path.
void TfrmProgress::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    btnStop->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
  // The close box during a run: the window stays, the run goes on.
  if (open_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}
