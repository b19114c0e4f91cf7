// UpdateForm: layout and buttons of the update-found window.
#include "UpdateForm.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "GuiDialogs.h"
#include "ScreenPlacement.h"

// Only a reference is kept. RunAtFirstShow keeps its local checker alive through exec.
TfrmUpdate::TfrmUpdate(const NetUpdate::Net_Update& checker, QWidget* parent)
    : QDialog(parent), checker_(checker) {
  setObjectName("frmUpdate");
  setWindowTitle("Update Found");
  // setWindowFlags replaces all flags: a title bar with a close box, no minimise or maximise, and
  // a fixed-size hint.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  // The announcement reads like a label: no frame, the window's colour, no
  // focus, but it scrolls when the description is long.
  edText = new QPlainTextEdit(GroupBox1);
  edText->setObjectName("edText");
  edText->setReadOnly(true);
  edText->setFocusPolicy(Qt::NoFocus);
  edText->setFrameShape(QFrame::NoFrame);
  // With the scroll bar always shown, the wrapping width stays the same whether or not the text
  // overflows.
  edText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QPalette memoPalette = edText->palette();
  memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
  edText->setPalette(memoPalette);
  edText->setPlainText(AnnouncementText(checker_));
  auto* groupLayout = new QVBoxLayout(GroupBox1);
  groupLayout->addWidget(edText);

  btnDownload = new QPushButton("Go to &download page", this);
  btnDownload->setObjectName("btnDownload");
  btnWhatsNew = new QPushButton("&What's new?", this);
  btnWhatsNew->setObjectName("btnWhatsNew");
  // Disabled when the checker has no "what's new" address, so an empty target is never opened.
  btnWhatsNew->setEnabled(!checker_.whatsNewUrl.empty());
  btnNotInterested = new QPushButton("&Not interested", this);
  btnNotInterested->setObjectName("btnNotInterested");
  connect(btnDownload, &QPushButton::clicked, this, &TfrmUpdate::DownloadClick_);
  connect(btnWhatsNew, &QPushButton::clicked, this, &TfrmUpdate::WhatsNewClick_);
  // Not interested only closes the dialog; nothing is stored.
  connect(btnNotInterested, &QPushButton::clicked, this, &QDialog::reject);

  for (QPushButton* b : {btnDownload, btnWhatsNew, btnNotInterested})
    b->setMinimumSize(QSize(b->sizeHint().width() + 16, b->sizeHint().height()).expandedTo(QSize(120, 28)));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDownload);
  buttons->addWidget(btnWhatsNew);
  // The stretch pushes Not interested to the right edge.
  buttons->addStretch(1);
  buttons->addWidget(btnNotInterested);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(GroupBox1, 1);
  layout->addLayout(buttons);

  // Dialog border: the design size, not resizable; centred on the screen.
  setFixedSize(kClientWidth, kClientHeight);
  // Centring comes after setFixedSize because CentreOnScreen uses the window's current rectangle.
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  ScreenPlacement::CentreOnScreen(*this, screen);
}

QString TfrmUpdate::AnnouncementText(const NetUpdate::Net_Update& checker) {
  QString text = QString::fromStdString(checker.name) + " " + QString::fromStdString(checker.version) +
                 " released on " + QString::fromStdString(checker.date) + " is now available.";
  // With infoLines {"a", "b"}, the text gets a blank line and then "a\nb". An empty list leaves
  // only the announcement sentence.
  if (!checker.infoLines.empty()) {
    text += "\n\n";
    for (size_t i = 0; i < checker.infoLines.size(); ++i) {
      if (i) text += "\n";
      text += QString::fromStdString(checker.infoLines[i]);
    }
  }
  return text;
}

void TfrmUpdate::DownloadClick_() {
  GuiDialogs::OpenTarget(checker_.downloadUrl);
  // Download ends exec with Accepted, while What's new leaves the window open.
  accept();
}

void TfrmUpdate::WhatsNewClick_() { GuiDialogs::OpenTarget(checker_.whatsNewUrl); }
