// FinishPage: four large picture buttons, one under the other.
#include "FinishPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ButtonIcons.h"
#include "MainForm.h"
#include "PicButton.h"
#include "WebAddresses.h"

// Each button is parented to the page, which owns it. The & in a caption marks its mnemonic. The
// style sheet left-aligns the text beside the left-side icon.
FinishPage::FinishPage(TfrmMain& main) : WizardPage(PagePictures::Kind::Finish), main_(main) {
  auto make = [this](const char* caption, const char* hint, ButtonIcons::Kind icon) {
    auto* b = new QPicButton(QString::fromUtf8(caption), ButtonIcons::Icon(icon), QPicButton::IconSide::Left, this);
    b->setToolTip(QString::fromUtf8(hint));
    b->setMinimumSize(200, 35);
    b->setIconSize(QSize(20, 20));
    b->setStyleSheet(QStringLiteral("text-align: left; padding-left: 12px; padding-right: 12px;"));
    return b;
  };
  btnFinishStartAgain_ =
      make("Optimize &Another Folder", "Perform optimization on another folder", ButtonIcons::Kind::StartAgain);
  btnFinishHomePage_ = make("&Visit the Home Page", "Visit home page of Pressola", ButtonIcons::Kind::HomePage);
  btnFinishProblem_ = make("&Report a Problem", "Report a problem or send a suggestion", ButtonIcons::Kind::Problem);
  btnFinishExit_ = make("E&xit Program", "Exit Pressola", ButtonIcons::Kind::Exit);

  // The buttons stand 20 pixels apart in one column, set 124 pixels in from the left. Stretch to
  // the right and below keeps their size when the window grows.
  auto* column = new QVBoxLayout;
  column->setSpacing(20);
  for (QPicButton* b : {btnFinishStartAgain_, btnFinishHomePage_, btnFinishProblem_, btnFinishExit_})
    column->addWidget(b);
  auto* row = new QHBoxLayout;
  row->addSpacing(124);
  row->addLayout(column);
  row->addStretch(1);
  Body()->addSpacing(16);
  Body()->addLayout(row);
  Body()->addStretch(1);

  // Starting again runs every page's Reset handler and returns to the first page. Exit closes the
  // main window; during a run that close is deferred until the run stops.
  connect(btnFinishStartAgain_, &QPushButton::clicked, this, [this] { main_.ResetAll(); });
  connect(btnFinishHomePage_, &QPushButton::clicked, this,
          [this] { main_.Dialogs().OpenTarget(WebAddresses::HomePage()); });
  connect(btnFinishProblem_, &QPushButton::clicked, this,
          [this] { main_.Dialogs().OpenTarget(WebAddresses::ContactPage()); });
  connect(btnFinishExit_, &QPushButton::clicked, this, [this] { main_.close(); });
}

bool FinishPage::Register(PageHandlers& h) {
  // An empty quick help hides its label, so this page shows only its title.
  h.Enter = [this](int, int) {
    main_.SetBigTitle(QStringLiteral("Finish"));
    main_.SetQuickHelp(QString());
  };
  return true;
}
