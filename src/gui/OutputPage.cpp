// OutputPage: controls over OutputChoice and OutputFolder.
#include "OutputPage.h"

#include <QHBoxLayout>

#include "ButtonIcons.h"
#include "MainForm.h"
#include "OutputChoice.h"
#include "OutputFolder.h"
#include "PicButton.h"

// The folder field is read-only and takes no focus. The path changes only through Browse, a drop
// or SetFolder, and ShowFolder copies the model's folder into it.
OutputPage::OutputPage(TfrmMain& main) : WizardPage(PagePictures::Kind::Output), main_(main) {
  auto* labOutputFolder = new QLabel(QStringLiteral("Output folder"), this);
  edOutputFolder_ = new QLineEdit(this);
  edOutputFolder_->setReadOnly(true);
  edOutputFolder_->setFocusPolicy(Qt::NoFocus);
  edOutputFolder_->setToolTip(QStringLiteral("Folder where optimized images will be stored"));
  btnOutputBrowse_ = new QPushButton(QStringLiteral("&Browse..."), this);
  btnOutputBrowse_->setToolTip(QStringLiteral("Choose output folder"));
  btnOutputBrowse_->setMinimumWidth(90);
  labOutputStatus_ = new QLabel(this);
  labOutputStatus_->setWordWrap(true);
  labOutputStatus_->hide();
  btnOutputExplore_ = new QPushButton(QStringLiteral("Explore &Output Folder"), this);
  btnOutputExplore_->setToolTip(QStringLiteral("Show contents of output folder"));
  btnOutputExplore_->setMinimumWidth(130);
  btnOutputStart_ = new QPicButton(QStringLiteral("&Start"), ButtonIcons::Icon(ButtonIcons::Kind::Start),
                                   QPicButton::IconSide::Left, this);
  btnOutputStart_->setObjectName(QStringLiteral("btnOutputStart"));
  btnOutputStart_->setMinimumSize(160, 40);
  btnOutputStart_->setIconSize(QSize(24, 24));
  QFont startFont = btnOutputStart_->font();
  startFont.setBold(true);
  btnOutputStart_->setFont(startFont);

  Body()->addSpacing(20);
  Body()->addWidget(labOutputFolder);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edOutputFolder_, 1);
  folderRow->addWidget(btnOutputBrowse_);
  Body()->addLayout(folderRow);
  Body()->addSpacing(4);
  Body()->addWidget(labOutputStatus_);
  Body()->addSpacing(16);
  auto* startRow = new QHBoxLayout;
  startRow->addStretch(1);
  startRow->addWidget(btnOutputStart_);
  startRow->addStretch(1);
  Body()->addLayout(startRow);
  Body()->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnOutputExplore_);
  buttons->addStretch(1);
  Body()->addLayout(buttons);
  // Tab follows the page from top to bottom.
  setTabOrder(btnOutputBrowse_, btnOutputStart_);
  setTabOrder(btnOutputStart_, btnOutputExplore_);

  // The core reports free space through this callback. Font and palette are rebuilt from the
  // page's own palette on every call, so once space is enough again the bold text and the
  // short-of-space colour go away.
  WizardModel& m = main_.Model();
  m.output.showFreeSpace = [this](const OutputFolder::FreeSpaceLine& line) {
    labOutputStatus_->setText(QString::fromStdString(line.text));
    labOutputStatus_->setVisible(line.visible);
    QFont f = labOutputStatus_->font();
    f.setBold(line.notEnough);
    labOutputStatus_->setFont(f);
    QPalette p = palette();
    if (line.notEnough) p.setColor(QPalette::WindowText, ColourRoles::Pick(ColourRoles::Role::ShortOfSpace, p));
    labOutputStatus_->setPalette(p);
  };
  // The core updates the model (and asks through the main window's dialogs), then ShowFolder
  // mirrors the result. CanLeave and DropPath follow the same pattern.
  connect(btnOutputBrowse_, &QPushButton::clicked, this, [this] {
    OutputChoice::Browse(main_.Model().output, main_.Dialogs());
    ShowFolder();
  });
  connect(btnOutputExplore_, &QPushButton::clicked, this, [this] { ExploreOutput(); });
  connect(btnOutputStart_, &QPushButton::clicked, this, [this] { main_.Work_Perform(); });
}

// Reset sets the last used folder with validate set to false. Enter refreshes the free-space line
// without a warning, then sets the buttons for the current phase.
bool OutputPage::Register(PageHandlers& h) {
  WizardModel& m = main_.Model();
  h.Init = [&m] { OutputChoice::Init(m.output, m.Store()); };
  h.Reset = [this] { SetFolder(main_.Model().output.lastUsedFolder, false); };
  h.Close = [&m] { OutputChoice::Close(m.output, m.Store()); };
  h.Enter = [this](int, int) {
    main_.SetBigTitle(QString::fromUtf8(OutputChoice::kPageTitle));
    main_.SetQuickHelp(QString::fromUtf8(OutputChoice::kPageQuickHelp));
    RefreshFreeSpace(false);
    UpdateButtons();
  };
  h.CanLeave = [this](int from, int to) {
    bool allowed = OutputChoice::CanLeave(main_.Model().output, from, to, main_.Dialogs());
    // This runs whether or not leaving is allowed, so the controls show whatever folder the core
    // left in the model.
    ShowFolder();
    return allowed;
  };
  h.DropPath = [this](const std::string& path) {
    OutputChoice::DropPath(main_.Model().output, path, main_.Dialogs());
    ShowFolder();
  };
  return true;
}

void OutputPage::SetFolder(const std::string& path, bool validate) {
  OutputChoice::SetFolder(main_.Model().output, path, validate, main_.Dialogs());
  ShowFolder();
}

void OutputPage::ShowFolder() {
  edOutputFolder_->setText(QString::fromStdString(main_.Model().output.folder));
  // Explore needs a folder, so an empty path disables it.
  btnOutputExplore_->setEnabled(!main_.Model().output.folder.empty());
  UpdateButtons();
}

void OutputPage::RefreshFreeSpace(bool warn) {
  OutputChoice::RefreshFreeSpace(main_.Model().output, warn, main_.Dialogs());
}

void OutputPage::UpdateButtons() {
  // The state depends on the run's phase and on whether a folder is set. An empty startCaption
  // keeps the button's current text.
  OutputFolder::ButtonState s = OutputFolder::ButtonsFor(main_.Phase(), !main_.Model().output.folder.empty());
  if (!s.startCaption.empty()) btnOutputStart_->setText(QString::fromStdString(s.startCaption));
  btnOutputStart_->setEnabled(s.startEnabled);
  // The buttons and help line belong to the page while it is shown.
  if (main_.ActivePage() == TfrmMain::kPageOutput) {
    main_.SetQuickHelp(QString::fromStdString(s.quickHelp));
    main_.SetBackEnabled(s.backEnabled);
    main_.SetNextEnabled(s.nextEnabled);
  }
  // This repaints the page after the caption or enabled state changes.
  update();
}

void OutputPage::ExploreOutput() {
  OutputChoice::Explore(main_.Model().output, main_.Run().RunFolder(), main_.Dialogs());
}
