// InputPage: controls over InputScan; every scan goes through the core, the
// page only shows the folder, the status line and the buttons' states.
#include "InputPage.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>

#include "InputScan.h"
#include "MainForm.h"
#include "Settings.h"

InputPage::InputPage(TfrmMain& main) : WizardPage(PagePictures::Kind::Input), main_(main) {
  auto* labInputFolder = new QLabel(QStringLiteral("Folder containing source images"), this);
  edInputFolder_ = new QLineEdit(this);
  // The edit is read-only and out of the tab chain. The folder changes only through Browse, a
  // drop, the command line or a reset, each going through the model.
  edInputFolder_->setReadOnly(true);
  edInputFolder_->setFocusPolicy(Qt::NoFocus);
  edInputFolder_->setToolTip(QStringLiteral("Folder containing your images"));
  btnInputBrowse_ = new QPushButton(QStringLiteral("&Browse..."), this);
  btnInputBrowse_->setToolTip(QStringLiteral("Select the input folder"));
  btnInputBrowse_->setMinimumWidth(90);
  labInputStatus_ = new QLabel(this);
  labInputStatus_->setWordWrap(true);
  QFont bold = labInputStatus_->font();
  bold.setBold(true);
  labInputStatus_->setFont(bold);
  QPalette navy = labInputStatus_->palette();
  navy.setColor(QPalette::WindowText, ColourRoles::Pick(ColourRoles::Role::InputStatus, navy));
  labInputStatus_->setPalette(navy);
  // The label stays hidden until ShowStatus receives non-empty text.
  labInputStatus_->hide();
  chkInputIncludeSubs_ = new QCheckBox(QStringLiteral("Include subfolders"), this);
  chkInputIncludeSubs_->setToolTip(QStringLiteral("Include images in all subfolders of the input folder"));
  btnInputRescan_ = new QPushButton(QStringLiteral("&Rescan Input Folder"), this);
  btnInputRescan_->setToolTip(QStringLiteral("If the folder contents has changed, count the files again"));
  btnInputExplore_ = new QPushButton(QStringLiteral("Explore &Input Folder"), this);
  btnInputExplore_->setToolTip(QStringLiteral("Show contents of input folder"));
  for (QPushButton* b : {btnInputRescan_, btnInputExplore_}) b->setMinimumWidth(130);
  labInputFolder->setBuddy(btnInputBrowse_);

  Body()->addSpacing(20);
  Body()->addWidget(labInputFolder);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(edInputFolder_, 1);
  folderRow->addWidget(btnInputBrowse_);
  Body()->addLayout(folderRow);
  Body()->addSpacing(4);
  Body()->addWidget(labInputStatus_);
  Body()->addSpacing(10);
  Body()->addWidget(chkInputIncludeSubs_);
  Body()->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnInputRescan_);
  buttons->addWidget(btnInputExplore_);
  buttons->addStretch(1);
  Body()->addLayout(buttons);

  WizardModel& model = main_.Model();
  // The core calls back into the page through these hooks: showStatus feeds the status line, and
  // rescanner runs the page's scan with its cursor and button updates.
  model.input.showStatus = [this](const std::string& text) { ShowStatus(text); };
  model.input.rescanner = [this] { Rescan(); };
  connect(btnInputBrowse_, &QPushButton::clicked, this, [this] { Browse(); });
  // clicked fires on a user click but not on setChecked, so the model's flag is copied here before
  // the scan.
  connect(chkInputIncludeSubs_, &QCheckBox::clicked, this, [this](bool checked) {
    main_.Model().input.includeSubfolders = checked;
    Rescan();
  });
  connect(btnInputRescan_, &QPushButton::clicked, this, [this] { Rescan(); });
  connect(btnInputExplore_, &QPushButton::clicked, this, [this] { ExploreInput(); });
}

bool InputPage::Register(PageHandlers& h) {
  WizardModel& model = main_.Model();
  // Init runs while the store the main window opened is still open. Close writes the value back
  // after ClosingSteps has reopened the store.
  h.Init = [this, &model] { model.input.lastUsedFolder = Settings::ReadInputLastUsedFolder(model.Store()); };
  h.Reset = [this, &model] {
    SetInputFolder("");
    // Ticking the box scans again, as a click on it would.
    const bool changed = !model.input.includeSubfolders || !chkInputIncludeSubs_->isChecked();
    chkInputIncludeSubs_->setChecked(true);
    model.input.includeSubfolders = true;
    if (changed) Rescan();
  };
  h.Close = [&model] { Settings::WriteInputLastUsedFolder(model.Store(), model.input.lastUsedFolder); };
  h.Enter = [this](int, int) { Enter(); };
  h.CanLeave = [this, &model](int from, int to) {
    // The core may change the folder while deciding, so the edit is refreshed whether or not
    // leaving is allowed.
    bool allowed = InputScan::CanLeave(model.input, from, to, main_.Dialogs());
    ShowFolder();
    return allowed;
  };
  // A dropped path, or the folder from the command line, reaches the core as a new input folder.
  h.DropPath = [this](const std::string& path) { SetInputFolder(path); };
  return true;
}

void InputPage::Enter() {
  main_.SetBigTitle(QString::fromUtf8(InputScan::kPageTitle));
  main_.SetQuickHelp(QString::fromUtf8(InputScan::kPageQuickHelp));
}

void InputPage::SetInputFolder(const std::string& path) { InputScan::SetInputFolder(main_.Model().input, path); }

// The one scan of the page, whichever way it was asked for (Browse, Next
// without a folder, a drop, the command line, Rescan, the subfolder box,
// Mark Auto): the folder is shown, the controls that need a folder follow
// it, and the busy cursor shows while the scan runs.
void InputPage::Rescan() {
  ShowFolder();
  // With no folder, the subfolder box, Rescan and Explore are disabled, since each of them acts on
  // the folder.
  const bool chosen = !main_.Model().input.inputFolder.empty();
  chkInputIncludeSubs_->setEnabled(chosen);
  btnInputRescan_->setEnabled(chosen);
  btnInputExplore_->setEnabled(chosen);
  // The override cursor spans the whole scan, which runs synchronously inside InputScan::Rescan.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  InputScan::Rescan(main_.Model().input);
  QApplication::restoreOverrideCursor();
}

void InputPage::Browse() {
  // The core's chooser may or may not change the folder, so the edit is refreshed either way.
  InputScan::BrowseInputFolder(main_.Model().input, main_.Dialogs());
  ShowFolder();
}

void InputPage::ExploreInput() { InputScan::ExploreFolder(main_.Model().input.inputFolder, main_.Dialogs()); }

void InputPage::ShowFolder() { edInputFolder_->setText(QString::fromStdString(main_.Model().input.inputFolder)); }

void InputPage::ShowStatus(const std::string& text) {
  labInputStatus_->setText(QString::fromStdString(text));
  // Empty text hides the label, so the layout drops the space it took.
  labInputStatus_->setVisible(!text.empty());
  // Shown at once: the scan that follows keeps the event loop busy.
  if (labInputStatus_->isVisible()) labInputStatus_->repaint();
}
