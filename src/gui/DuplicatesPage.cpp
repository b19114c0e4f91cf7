// DuplicatesPage: the search and the marks are the Duplicates unit's; the
// page shows them in a table view and repaints rows as marks change.
#include "DuplicatesPage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ColourRoles.h"
#include "Duplicates.h"
#include "InputPage.h"
#include "MainForm.h"

namespace {

// Converts between the core's RGB triple and QColor; alpha is dropped.
QColor ToQColor(const Duplicates::QRgb& c) { return QColor(c.r, c.g, c.b); }
Duplicates::QRgb ToRgb(const QColor& c) { return {c.red(), c.green(), c.blue()}; }

}  // namespace

// Static, so the delegate can call it per cell. Light palettes go through the Duplicates unit's
// readability rule; dark palettes go through ColourRoles' contrast search.
QColor DuplicatesPage::RowTextColour(bool keep, bool focusedRow, const QPalette& palette, const QColor& background) {
  // Light palettes: the designed colour, nudged away from the background.
  // Dark ones: the role's variant with the contrast text needs.
  if (!ColourRoles::IsDark(palette)) {
    const Duplicates::QRgb wanted = Duplicates::WantedTextColor(keep, focusedRow);
    return ToQColor(Duplicates::ReadableTextColor(wanted, ToRgb(background)));
  }
  using ColourRoles::Role;
  // Four roles: kept or left out, on the focused row or on a plain row.
  const Role role = focusedRow ? (keep ? Role::DupKeptFocused : Role::DupLeftOutFocused)
                               : (keep ? Role::DupKept : Role::DupLeftOut);
  return ColourRoles::Pick(role, palette, background);
}

namespace {

// Paints the focused row (only while the list has the keyboard focus) in the
// selection colour, and every row's text in its mark's colour, made
// readable against what is behind it.
class DuplicatesDelegate : public QStyledItemDelegate {
 public:
  DuplicatesDelegate(QTableView* view, DuplicatesModel* model) : QStyledItemDelegate(view), view_(view), model_(model) {}

 protected:
  // Replaces the style's own selection look. A row looks selected only when it is the current row
  // and the list has the keyboard focus.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const bool focusedRow = view_->hasFocus() && view_->currentIndex().row() == index.row();
    // Clearing HasFocus keeps the style from drawing a focus rectangle around single cells.
    option->state &= ~QStyle::State_HasFocus;
    if (focusedRow)
      option->state |= QStyle::State_Selected;
    else
      option->state &= ~QStyle::State_Selected;
    // The background here must match what the style paints behind the text: Highlight for the
    // focused row, Base for the rest.
    const QColor background =
        focusedRow ? option->palette.color(QPalette::Active, QPalette::Highlight) : option->palette.color(QPalette::Base);
    const QColor text = DuplicatesPage::RowTextColour(model_->Keep(index.row()), focusedRow, option->palette, background);
    // Both roles are set, so the colour holds whether the style draws the cell as selected or not.
    option->palette.setColor(QPalette::Text, text);
    option->palette.setColor(QPalette::HighlightedText, text);
  }

 private:
  QTableView* view_;
  DuplicatesModel* model_;
};

}  // namespace

DuplicatesPage::DuplicatesPage(TfrmMain& main) : WizardPage(PagePictures::Kind::Duplicates), main_(main) {
  WizardModel& m = main_.Model();
  // The model reads and writes the WizardModel's input items and duplicates page directly.
  model_ = new DuplicatesModel(m.input.items, m.dups, this);

  labDupListTitle_ = new QLabel(this);
  labDupListTitle_->setWordWrap(true);
  list_ = new QTableView(this);
  list_->setModel(model_);
  list_->setItemDelegate(new DuplicatesDelegate(list_, model_));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(false);
  list_->setAlternatingRowColors(false);
  list_->setWordWrap(false);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Fixed rows, each the font's height plus 6 pixels.
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 6);
  list_->horizontalHeader()->setHighlightSections(false);
  list_->horizontalHeader()->setStretchLastSection(false);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With the grid off, a thin bottom border separates the rows.
  list_->setStyleSheet(QStringLiteral("QTableView::item { border-bottom: 1px solid palette(midlight); }"));
  // The list itself is filtered for keys and focus changes; its viewport is filtered for resizes.
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);

  btnDupViewImage_ = new QPushButton(QStringLiteral("Pre&view File"), this);
  btnDupViewImage_->setToolTip(QStringLiteral("Display image in the default image viewer"));
  btnDupKeepAll_ = new QPushButton(QStringLiteral("&Mark All"), this);
  btnDupKeepAll_->setToolTip(QStringLiteral("Mark all files to be kept"));
  btnDupKeepNothing_ = new QPushButton(QStringLiteral("Mark N&one"), this);
  btnDupKeepNothing_->setToolTip(QStringLiteral("Unmark all files (keep nothing)"));
  btnDupSearchAgain_ = new QPushButton(QStringLiteral("Mark &Auto"), this);
  btnDupSearchAgain_->setToolTip(QStringLiteral("Rescan the folder and find the duplicates automatically"));
  for (QPushButton* b : {btnDupViewImage_, btnDupKeepAll_, btnDupKeepNothing_, btnDupSearchAgain_})
    b->setMinimumWidth(130);

  Body()->addWidget(labDupListTitle_);
  Body()->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDupViewImage_);
  buttons->addStretch(1);
  buttons->addWidget(btnDupKeepAll_);
  buttons->addWidget(btnDupKeepNothing_);
  buttons->addWidget(btnDupSearchAgain_);
  Body()->addLayout(buttons);
  // Tab moves from the list to the preview button.
  setTabOrder(list_, btnDupViewImage_);

  connect(btnDupKeepAll_, &QPushButton::clicked, this, [this] { MarkAll(true); });
  connect(btnDupKeepNothing_, &QPushButton::clicked, this, [this] { MarkAll(false); });
  connect(btnDupSearchAgain_, &QPushButton::clicked, this, [this] { SearchAgain(); });
  connect(btnDupViewImage_, &QPushButton::clicked, this, [this] { PreviewFocused(); });
  connect(list_, &QTableView::doubleClicked, this, [this](const QModelIndex&) { PreviewFocused(); });
  // The focused row's colours follow the current row.
  connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { list_->viewport()->update(); });
}

// Init and Resize size the columns. Enter searches when needed, then sets the quick help and
// refills. CanLeave recounts the kept files and never blocks leaving.
bool DuplicatesPage::Register(PageHandlers& h) {
  h.Init = [this] { ResizeColumns(); };
  h.Enter = [this](int, int) {
    EnsureSearched();
    main_.SetQuickHelp(QString::fromStdString(Duplicates::EnterQuickHelp(main_.Model().dups)));
    FillList();
  };
  h.CanLeave = [this](int, int) {
    InputScan::CountKept(main_.Model().input.items, main_.Model().input.totals);
    return true;
  };
  h.Resize = [this] { ResizeColumns(); };
  return true;
}

void DuplicatesPage::EnsureSearched() {
  WizardModel& m = main_.Model();
  // The search runs on the GUI thread, so repaint() is called instead of update() to show each
  // progress text immediately.
  auto progress = [this](const std::string& text) {
    main_.SetQuickHelp(QString::fromStdString(text));
    main_.QuickHelp()->repaint();
  };
  // Searches only when the input list is marked stale. It first shows the searching state and a
  // wait cursor, and restores the cursor after the refill.
  if (m.input.duplicatesStale) {
    ShowDupState(true, true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Duplicates::EnsureSearched(m.input, m.lists.readable, m.dups, main_.Dialogs(), progress);
    FillList();
    QApplication::restoreOverrideCursor();
  }
  // The final state depends only on whether DupCount is positive.
  ShowDupState(m.dups.DupCount > 0, false);
}

void DuplicatesPage::SearchAgain() {
  // The input page's Rescan (enabling its buttons too), then a new search.
  main_.Input()->Rescan();
  EnsureSearched();
}

void DuplicatesPage::ShowDupState(bool found, bool searching) {
  Duplicates::QDupPageView view = Duplicates::DupPageView(found, searching);
  main_.SetNextEnabled(view.nextEnabled);
  SetPicture(view.showNoneImage ? PagePictures::Kind::NoDuplicates : PagePictures::Kind::Duplicates);
  // The list and all four buttons are shown or hidden together.
  for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(btnDupViewImage_),
                     static_cast<QWidget*>(btnDupKeepAll_), static_cast<QWidget*>(btnDupKeepNothing_),
                     static_cast<QWidget*>(btnDupSearchAgain_)})
    w->setVisible(view.showList);
  // The core's title colour becomes a role by an exact RGB match, so the title follows the palette
  // like the other roles.
  main_.SetBigTitle(QString::fromStdString(view.title),
                    ColourRoles::TitleRoleFor(view.titleColor.r, view.titleColor.g, view.titleColor.b));
  labDupListTitle_->setText(QString::fromStdString(view.listTitle));
  labDupListTitle_->setVisible(!view.listTitle.empty());
  // repaint() rather than update(), so the state shows even while the search below keeps the event
  // loop busy.
  repaint();
}

void DuplicatesPage::FillList() { model_->Refill(); }

void DuplicatesPage::MarkAll(bool value) {
  WizardModel& m = main_.Model();
  // Nothing happens when there are no duplicates.
  if (m.dups.DupCount <= 0) return;
  Duplicates::MarkAll(m.input.items, m.dups, value);
  FillList();
}

void DuplicatesPage::PreviewFocused() {
  WizardModel& m = main_.Model();
  QModelIndex current = list_->currentIndex();
  // -1 is passed when there is no current row.
  Duplicates::PreviewFocused(m.input.items, m.dups, current.isValid() ? current.row() : -1, m.lists.readable,
                             main_.Dialogs());
}

// The size and date columns get at least 80 pixels each. Adding 160 hands ColumnWidths the width
// as if both had exactly 80. Example: client 700, size 95, date 90 → ColumnWidths(700 − 95 − 90 +
// 160 = 675). Only its first two entries are used.
std::vector<int> DuplicatesPage::ColumnWidthsFor(int clientWidth, const QFontMetrics& metrics, int padding) {
  // The size and date columns hold a whole size and a whole date (and their
  // captions) in the list's font, never less than their designed 80 pixels;
  // the name and folder share the rest as designed.
  auto widest = [&](std::initializer_list<QString> samples) {
    // The column's width is its widest sample, caption included, plus the cell padding.
    int w = 0;
    for (const QString& s : samples) w = std::max(w, metrics.horizontalAdvance(s));
    return w + padding;
  };
  const int sizeWidth = std::max(
      80, widest({QStringLiteral("888 bytes"), QStringLiteral("888 MB"), QStringLiteral("8.8 GB"),
                  QString::fromLatin1(Duplicates::kColumnCaptions[Duplicates::kColSize])}));
  const int dateWidth = std::max(
      80, widest({QStringLiteral("2000-00-00"), QStringLiteral("8888-88-88"),
                  QString::fromLatin1(Duplicates::kColumnCaptions[Duplicates::kColDate])}));
  const std::vector<int32_t> designed = Duplicates::ColumnWidths(clientWidth - sizeWidth - dateWidth + 160);
  return {designed[0], designed[1], sizeWidth, dateWidth};
}

void DuplicatesPage::ResizeColumns() {
  // Cell padding: the style's text margins on both sides, and the header's
  // sort-indicator room.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list_) + 1;
  // Example: with a focus-frame margin of 1 (margin 2) and a header margin of 4, padding = 8 + 4 +
  // 4 = 16.
  const int padding = 4 * margin + style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list_) + 4;
  const QFontMetrics metrics(list_->font());
  const QFontMetrics headerMetrics(list_->horizontalHeader()->font());
  std::vector<int> widths = ColumnWidthsFor(list_->viewport()->width(), metrics, padding);
  // The header font can be wider than the list font. The size and date columns take the larger of
  // the two results, while name and folder keep the widths computed from the list font.
  const std::vector<int> header = ColumnWidthsFor(list_->viewport()->width(), headerMetrics, padding);
  widths[2] = std::max(widths[2], header[2]);
  widths[3] = std::max(widths[3], header[3]);
  for (int i = 0; i < 4; ++i) list_->setColumnWidth(i, widths[static_cast<size_t>(i)]);
}

bool DuplicatesPage::eventFilter(QObject* watched, QEvent* event) {
  // Return and Enter open the preview and are consumed, so the view does not act on them.
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      PreviewFocused();
      return true;
    }
    // The toggle goes through setData so that dataChanged repaints the row. Consuming the key
    // keeps the view from acting on it.
    if (key->key() == Qt::Key_Space && list_->currentIndex().isValid()) {
      // Space toggles the focused row's mark, wherever the cell focus is.
      QModelIndex check = model_->index(list_->currentIndex().row(), Duplicates::kColName);
      const bool keep = model_->Keep(check.row());
      model_->setData(check, keep ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
      return true;
    }
  }
  // Column widths depend on the viewport's width, so they are recomputed on every viewport resize.
  if (watched == list_->viewport() && event->type() == QEvent::Resize) ResizeColumns();
  // The focused-row look depends on whether the list has focus, so a focus change repaints the
  // viewport.
  if (watched == list_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    list_->viewport()->update();
  return WizardPage::eventFilter(watched, event);
}
