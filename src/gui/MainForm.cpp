// TfrmMain: start-up, navigation, drops, Esc, the run and closing.
//
// The run happens on this thread: Work_Perform lets queued events run at its
// check points, so while it runs this window is disabled, drops are refused,
// Esc asks for a pause and a close is put off until the run has stopped.
#include "MainForm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Banner.h"
#include "ButtonIcons.h"
#include "Conform.h"
#include "DuplicatesPage.h"
#include "FinishPage.h"
#include "InputPage.h"
#include "InstallPaths.h"
#include "OptionsPage.h"
#include "OutputPage.h"
#include "PicButton.h"
#include "ResultsPage.h"
#include "RunSummary.h"
#include "ScreenPlacement.h"
#include "Shell.h"
#include "UpdateCheck.h"
#include "WizardPage.h"
#include "WebAddresses.h"
#include "WinUtils.h"

namespace {

TfrmMain::FatalHandler& FatalHandlerSlot() {
  static TfrmMain::FatalHandler handler;
  return handler;
}


// The codec libraries are bound once per process, however many windows the
// tests make.
void BindCodecLibrariesOnce() {
  static const bool bound = [] {
    Conform::BindLibraries();
    return true;
  }();
  (void)bound;
}

}  // namespace

void TfrmMain::SetFatalHandler(FatalHandler handler) { FatalHandlerSlot() = std::move(handler); }

TfrmMain::TfrmMain(DialogService& dialogs, Work::ProgressView& progress, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), run_(dialogs, progress) {
  // Caption and the (task-bar) application title.
  setWindowTitle(QStringLiteral("Pressola 2010.3"));
  QGuiApplication::setApplicationName(QStringLiteral("Pressola"));

  // Controls.
  {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    imageTitle_ = new Banner(this);
    connect(imageTitle_, &Banner::clicked, this, [this] { dialogs_.OpenTarget(WebAddresses::HomePage()); });
    outer->addWidget(imageTitle_);

    // The pages scroll only when the screen is too small for them (see
    // FitToScreen); normally the area is exactly as large as they need.
    pageControl_ = new QStackedWidget(this);
    pageScroll_ = new QScrollArea(this);
    pageScroll_->setObjectName(QStringLiteral("pageScroll"));
    pageScroll_->setFrameShape(QFrame::NoFrame);
    pageScroll_->setWidgetResizable(true);
    pageScroll_->setFocusPolicy(Qt::NoFocus);
    pageScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pageScroll_->setWidget(pageControl_);
    pageScroll_->viewport()->setAutoFillBackground(false);
    pageControl_->setAutoFillBackground(false);
    auto* pageArea = new QVBoxLayout;
    pageArea->setContentsMargins(6, 7, 5, 0);
    pageArea->addWidget(pageScroll_, 1);
    outer->addLayout(pageArea, 1);

    labBigTitle_ = new QLabel(this);
    labBigTitle_->setObjectName(QStringLiteral("labBigTitle"));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    titleFont.setBold(true);
    labBigTitle_->setFont(titleFont);
    labQuickHelp_ = new QLabel(this);
    labQuickHelp_->setObjectName(QStringLiteral("labQuickHelp"));
    labQuickHelp_->setWordWrap(true);
    QPalette help = labQuickHelp_->palette();
    help.setColor(QPalette::WindowText, ColourRoles::Pick(ColourRoles::Role::QuickHelp, help));
    labQuickHelp_->setPalette(help);

    auto* buttons = new QHBoxLayout;
    buttonRow_ = buttons;
    buttons->setContentsMargins(15, 8, 16, 12);
    btnHelp_ = new QPicButton(QStringLiteral("&Help"), ButtonIcons::Icon(ButtonIcons::Kind::Help),
                              QPicButton::IconSide::Left, this);
    btnBack_ = new QPicButton(QStringLiteral("Bac&k"), ButtonIcons::Icon(ButtonIcons::Kind::Back),
                              QPicButton::IconSide::Left, this);
    btnNext_ = new QPicButton(QStringLiteral("&Next"), ButtonIcons::Icon(ButtonIcons::Kind::Next),
                              QPicButton::IconSide::Right, this);
    for (QPicButton* b : {btnHelp_, btnBack_, btnNext_}) b->setMinimumSize(120, 32);
    btnHelp_->setObjectName(QStringLiteral("btnHelp"));
    btnBack_->setObjectName(QStringLiteral("btnBack"));
    btnNext_->setObjectName(QStringLiteral("btnNext"));
    buttons->addWidget(btnHelp_);
    buttons->addStretch(1);
    buttons->addWidget(btnBack_);
    buttons->addSpacing(5);
    buttons->addWidget(btnNext_);
    outer->addLayout(buttons);
    connect(btnHelp_, &QPushButton::clicked, this, [] { WinUtils::OpenWebPage("index.html"); });
    connect(btnBack_, &QPushButton::clicked, this, [this] { GoToPage(active_ - 1); });
    connect(btnNext_, &QPushButton::clicked, this, [this] { GoToPage(active_ + 1); });
  }

  // Codec libraries, then the extension lists built from what is bound.
  BindCodecLibrariesOnce();
  model_.lists = ExtLists::BuildExtensionLists();
  model_.input.convertibleList = model_.lists.convertible;
  model_.input.rescanned = [this] { run_.ResetRunState(model_.input.items); };
  model_.output.inputFolder = [this] { return model_.input.inputFolder; };
  model_.output.keptSize = [this] { return model_.input.totals.KeptSize; };
  run_.SetWindowHooks(this);

  // The six pages, in order.
  active_ = 0;
  input_ = new InputPage(*this);
  RegisterPage(input_, [this](PageHandlers& h) { return input_->Register(h); });
  duplicates_ = new DuplicatesPage(*this);
  RegisterPage(duplicates_, [this](PageHandlers& h) { return duplicates_->Register(h); });
  options_ = new OptionsPage(*this);
  RegisterPage(options_, [this](PageHandlers& h) { return options_->Register(h); });
  output_ = new OutputPage(*this);
  RegisterPage(output_, [this](PageHandlers& h) { return output_->Register(h); });
  result_ = new ResultsPage(*this);
  RegisterPage(result_, [this](PageHandlers& h) { return result_->Register(h); });
  finish_ = new FinishPage(*this);
  RegisterPage(finish_, [this](PageHandlers& h) { return finish_->Register(h); });

  OpenSettingsOrEnd();
  for (const PageHandlers& h : handlers_)
    if (h.Init) h.Init();
  ResetAll();

  setAcceptDrops(true);
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) ApplicationActivated();
  });
  WinUtils::SetWebBase(InstallPaths::HelpFolder(), "");

  SetTabOrder();
  FitToScreen();
  ScreenPlacement::CentreOnScreen(*this, screen());
}

void TfrmMain::SetTabOrder() {
  // The page's own controls first, in the order they appear, then Help,
  // Back and Next; hidden pages drop out of the chain by themselves.
  QWidget* last = nullptr;
  for (QWidget* w = pageControl_->nextInFocusChain(); w && w != pageControl_; w = w->nextInFocusChain())
    if (pageControl_->isAncestorOf(w)) last = w;
  if (last) setTabOrder(last, btnHelp_);
  setTabOrder(btnHelp_, btnBack_);
  setTabOrder(btnBack_, btnNext_);
}

// The largest client size the screen's available area holds.
QSize TfrmMain::ScreenRoom() const {
  const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
  return ScreenPlacement::CapToScreen(QSize(1 << 20, 1 << 20), screen(), frame);
}

void TfrmMain::GrowTaller(int pixels) {
  if (pixels <= 0) return;
  resize((size() + QSize(0, pixels)).boundedTo(ScreenRoom()).expandedTo(size()));
}

void TfrmMain::FitToScreen() {
  const QScreen* where = screen();
  const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
  const QSize room = ScreenRoom();
  // Everything but the pages: banner, margins, the button row.
  const int chromeHeight = imageTitle_->minimumSizeHint().height() + 7 + buttonRow_->minimumSize().height();
  const int chromeWidth = 6 + 5;
  const QSize pages = pageControl_->minimumSizeHint();
  const QSize pagesRoom(room.width() - chromeWidth, room.height() - chromeHeight);
  pageScroll_->setMinimumSize(pages.boundedTo(pagesRoom).expandedTo(QSize(50, 50)));
  // Pages that would like more than their minimum (the whole report) get it
  // where the screen allows.
  int preferredPages = pages.height();
  for (int i = 0; i < pageControl_->count(); ++i)
    if (auto* page = qobject_cast<WizardPage*>(pageControl_->widget(i)))
      preferredPages = std::max(preferredPages, page->minimumSizeHint().height() + page->PreferredExtraHeight());
  const int extra = preferredPages - pages.height();
  const QSize design(kClientWidth, kClientHeight);
  const QSize needed = layout()->minimumSize();
  setMinimumSize(ScreenPlacement::CapToScreen(design.expandedTo(needed), where, frame));
  const QSize wanted = ScreenPlacement::CapToScreen(design.expandedTo(needed + QSize(0, extra)), where, frame);
  resize(size().expandedTo(wanted).boundedTo(room));
}

void TfrmMain::OpenAtStart(const std::string& path) {
  if (firstShowDone_)
    DropPath(path);
  else
    startFolder_ = path;
}

QPushButton* TfrmMain::DefaultButton() const {
  if (active_ == kPageOutput && output_) return output_->StartButton();
  return btnNext_;
}

TfrmMain::~TfrmMain() {
  qApp->removeEventFilter(this);
  while (hourglassDepth_ > 0) DefaultCursor();
}

void TfrmMain::RegisterPage(WizardPage* page, const std::function<bool(PageHandlers&)>& fill) {
  PageHandlers h;
  h.pageIndex = pageControl_->addWidget(page);
  // A page that cannot fill its record is left out; the others keep order.
  if (fill(h)) handlers_.push_back(std::move(h));
}

void TfrmMain::Fatal(const std::string& text) {
  if (FatalHandlerSlot()) {
    FatalHandlerSlot()(text);
    return;
  }
  dialogs_.ShowError(text);
  std::_Exit(1);
}

void TfrmMain::OpenSettingsOrEnd() {
  std::string fatalText;
  model_.store = Settings::OpenSettings(fatalText);
  if (!model_.store) Fatal(fatalText);
}

// Navigation --------------------------------------------------------------------

const PageHandlers* TfrmMain::HandlersOf(int index) const {
  for (const PageHandlers& h : handlers_)
    if (h.pageIndex == index) return &h;
  return nullptr;
}

void TfrmMain::GoToPage(int target) {
  const PageHandlers* next = HandlersOf(target);
  if (!next) return;
  if (target != active_) {
    const PageHandlers* current = HandlersOf(active_);
    if (current && current->CanLeave && !current->CanLeave(active_, target)) return;
  }
  QWidget* before = focusWidget();
  const int previous = active_;
  active_ = target;
  pageControl_->setCurrentIndex(target);
  SetBackEnabled(target > 0);
  SetNextEnabled(target < PageCount() - 1);
  btnNext_->setDefault(target != kPageOutput);
  if (output_) output_->StartButton()->setDefault(target == kPageOutput);

  SetBigTitle(QString());
  SetQuickHelp(QString());
  if (auto* page = qobject_cast<WizardPage*>(pageControl_->widget(target))) {
    page->TitleSlot()->insertWidget(1, labBigTitle_);
    page->TitleSlot()->insertWidget(2, labQuickHelp_);
  }
  if (next->Enter) next->Enter(target, previous);
  KeepFocusUseful(before);
}

// The keyboard stays somewhere useful. `wanted` keeps or gets the focus when
// it can take it: Next, disabled for a moment while the duplicate search
// ran, handed the focus on to Help, and Return would then open the help.
// Otherwise (Next disabled on the output page, Start gone after a run) the
// focus goes to the button Return presses, not to whichever control Qt
// passed it to, or else to the page's first control.
void TfrmMain::KeepFocusUseful(QWidget* wanted) {
  if (!isVisible()) return;
  auto usable = [this](QWidget* w) { return w && w->window() == this && w->isVisible() && w->isEnabled(); };
  QWidget* target = usable(wanted) ? wanted : DefaultButton();
  if (!usable(target)) target = focusWidget();
  if (!usable(target)) {
    if (QWidget* page = pageControl_->currentWidget()) page->setFocus(Qt::TabFocusReason);
    return;
  }
  if (target != focusWidget()) target->setFocus(Qt::OtherFocusReason);
}

void TfrmMain::ResetAll() {
  for (const PageHandlers& h : handlers_)
    if (h.Reset) h.Reset();
  GoToPage(0);
}

void TfrmMain::SetBigTitle(const QString& text, ColourRoles::Role colour) {
  QPalette p = labBigTitle_->palette();
  p.setColor(QPalette::WindowText, ColourRoles::Pick(colour, p));
  labBigTitle_->setPalette(p);
  labBigTitle_->setText(text);
  labBigTitle_->setVisible(!text.isEmpty());
}

void TfrmMain::SetQuickHelp(const QString& text) {
  labQuickHelp_->setText(text);
  labQuickHelp_->setVisible(!text.isEmpty());
}

void TfrmMain::SetBackEnabled(bool enabled) { btnBack_->setEnabled(enabled); }
void TfrmMain::SetNextEnabled(bool enabled) { btnNext_->setEnabled(enabled); }

void TfrmMain::DropPath(const std::string& path) {
  if (run_.Phase() == RunPhase::Running || path.empty()) return;
  const PageHandlers* h = HandlersOf(active_);
  if (h && h->DropPath) h->DropPath(path);
}

void TfrmMain::ApplicationActivated() {
  if (output_ && run_.Phase() != RunPhase::Running) output_->RefreshFreeSpace(false);
}

// The run ---------------------------------------------------------------------------

void TfrmMain::Work_Perform() {
  RunPhase phase =
      run_.Work_Perform(Work::QRun::JobFor(model_.input, model_.output.folder, model_.options, model_.lists));
  if (phase == RunPhase::Idle) {
    // The run folder was refused; the user was told why.
    GoToPage(kPageOutput);
    return;
  }
  output_->UpdateButtons();
  // The run used the space the line showed; a stopped run stays on this page.
  output_->RefreshFreeSpace(false);
  if (phase == RunPhase::Finished) GoToPage(kPageResult);
  // A close asked for during the run is carried out now.
  if (run_.CloseRequested()) close();
}

Results::QRunSummary TfrmMain::Summary() const { return RunSummary::Make(run_, model_.input); }

void TfrmMain::SetWindowEnabled(bool enabled) {
  setEnabled(enabled);
  // The run has started: the output page says so while it goes on.
  if (!enabled && output_) output_->UpdateButtons();
  // The progress window had the focus; give it back, so the keyboard goes on
  // working without a click (not every session has a window manager doing it).
  if (enabled && isVisible()) activateWindow();
}

void TfrmMain::HourglassCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ++hourglassDepth_;
}

void TfrmMain::DefaultCursor() {
  while (hourglassDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --hourglassDepth_;
  }
}

// Window events ---------------------------------------------------------------------

void TfrmMain::resizeEvent(QResizeEvent* event) {
  if (!imageTitle_->EnsureDecoded()) {
    Fatal("Pressola is damaged. Please reinstall to fix the problem.");
    return;
  }
  QWidget::resizeEvent(event);
  for (const PageHandlers& h : handlers_)
    if (h.Resize) h.Resize();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (firstShowDone_) return;
  firstShowDone_ = true;
  // The window may grow but never shrink below its design size (or below
  // what its texts need at the desktop's font size), as far as the screen
  // has room; now the window manager's frame is known too.
  FitToScreen();
  ScreenPlacement::CentreOnScreen(*this, screen());
  // Once the window is on screen: the folder of the command line is
  // scanned (with the window there to show it), then the update check, so
  // that the note and the update window appear over the window; the store
  // stays open till then.
  QTimer::singleShot(0, this, [this] {
    ScreenPlacement::WaitUntilExposed(this);
    if (!startFolder_.empty()) {
      repaint();
      DropPath(std::exchange(startFolder_, std::string()));
    }
    // The window opens with the keyboard on Next: the first Return goes on.
    KeepFocusUseful(DefaultButton());
    UpdateCheck::RunAtFirstShow(this, model_.store.get());
    Settings::CloseSettings(model_.store);
  });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (run_.Phase() == RunPhase::Running) {
    // The run stops at its next check and closes the window then.
    run_.RequestClose();
    HourglassCursor();
    event->ignore();
    return;
  }
  ClosingSteps();
  event->accept();
}

void TfrmMain::ClosingSteps() {
  if (!closingStepsPending_) return;
  closingStepsPending_ = false;
  OpenSettingsOrEnd();
  for (const PageHandlers& h : handlers_)
    if (h.Close) h.Close();
  Settings::CloseSettings(model_.store);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
  if (run_.Phase() != RunPhase::Running && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

std::string TfrmMain::FirstDroppedPath(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return {};
  return urls.front().toLocalFile().toStdString();
}

void TfrmMain::dropEvent(QDropEvent* event) {
  if (run_.Phase() == RunPhase::Running) return;
  std::string path = FirstDroppedPath(*event->mimeData());
  if (path.empty()) return;
  event->acceptProposedAction();
  DropPath(path);
}

bool TfrmMain::PressDefaultButton(QObject* watched, QEvent* event) {
  // Return and Enter on this window press its default button, as in a
  // dialog: a focused button presses itself; lists and combo boxes keep the
  // key (the duplicates list previews its row with it).
  if (event->type() != QEvent::KeyPress) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
      (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
    return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this || widget != QApplication::focusWidget()) return false;
  if (qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QComboBox*>(widget)) return false;
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !qobject_cast<QCheckBox*>(widget)) {
    if (button->isEnabled()) button->click();
    return true;
  }
  QPushButton* def = DefaultButton();
  if (def && def->isEnabled() && def->isVisible()) def->click();
  return true;
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (PressDefaultButton(watched, event)) return true;
  // Esc asks the run to pause: anywhere in this window, and during a run
  // (this window is disabled then) in the progress window too. Message
  // boxes keep their own Esc. The key is not consumed.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    auto* widget = qobject_cast<QWidget*>(watched);
    QWidget* window = widget ? widget->window() : nullptr;
    if (window == this || (window && run_.Phase() == RunPhase::Running && !qobject_cast<QDialog*>(window)))
      run_.RequestPause();
  }
  return QWidget::eventFilter(watched, event);
}
