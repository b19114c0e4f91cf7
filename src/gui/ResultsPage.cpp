// ResultsPage: title, quick help and rows all come from the Results unit.
#include "ResultsPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <algorithm>

#include "InputPage.h"
#include "MainForm.h"
#include "OutputPage.h"

namespace {
constexpr int kMaxValueLength = 1000;
}

int ReportModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReportModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ReportModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const Results::Row& row = rows_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    if (index.column() == 0) return QString::fromStdString(row.label);
    return QString::fromStdString(row.value).left(kMaxValueLength);
  }
  return {};
}

QVariant ReportModel::headerData(int, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return QString();
  return {};
}

void ReportModel::SetRows(std::vector<Results::Row> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

ResultsPage::ResultsPage(TfrmMain& main) : WizardPage(PagePictures::Kind::Results), main_(main) {
  model_ = new ReportModel(this);
  list_ = new QTableView(this);
  list_->setModel(model_);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setShowGrid(false);
  list_->setWordWrap(false);
  list_->setTextElideMode(Qt::ElideMiddle);
  list_->verticalHeader()->hide();
  list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list_->verticalHeader()->setMinimumSectionSize(1);
  list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().lineSpacing() + 3);
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setColumnWidth(0, 200);
  // The whole report (thirteen rows and three half-height blanks) is what
  // the page would like to show without scrolling; the window grows to it
  // where the screen has room. On a small screen the list scrolls, down to
  // a few rows.
  wholeReportHeight_ = ReportHeight(13, 3);
  list_->setMinimumHeight(ReportHeight(4, 0));

  btnResultExploreInput_ = new QPushButton(QStringLiteral("Explore &Input Folder"), this);
  btnResultExploreInput_->setToolTip(QStringLiteral("Explore original files"));
  btnResultExploreOutput_ = new QPushButton(QStringLiteral("Explore &Output Folder"), this);
  btnResultExploreOutput_->setToolTip(QStringLiteral("Explore optimized files"));
  for (QPushButton* b : {btnResultExploreInput_, btnResultExploreOutput_}) b->setMinimumWidth(130);

  Body()->addWidget(list_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnResultExploreInput_);
  buttons->addWidget(btnResultExploreOutput_);
  buttons->addStretch(1);
  Body()->addLayout(buttons);

  connect(btnResultExploreInput_, &QPushButton::clicked, this, [this] { main_.Input()->ExploreInput(); });
  connect(btnResultExploreOutput_, &QPushButton::clicked, this, [this] { main_.Output()->ExploreOutput(); });
}

// The list's height for so many text rows and half-height blank rows.
int ResultsPage::ReportHeight(int textRows, int blankRows) const {
  const int line = list_->fontMetrics().lineSpacing();
  const int frame = list_->horizontalHeader()->sizeHint().height() + 2 * list_->frameWidth() + 2;
  return textRows * (line + 3) + blankRows * (line / 2) + frame;
}

int ResultsPage::PreferredExtraHeight() const {
  return std::max(0, wholeReportHeight_ - list_->minimumHeight());
}

bool ResultsPage::Register(PageHandlers& h) {
  h.Init = [this] { model_->SetRows({}); };
  h.Close = [this] { model_->SetRows({}); };
  h.Enter = [this](int, int) { Enter(); };
  return true;
}

void ResultsPage::Enter() {
  const Results::QRunSummary summary = main_.Summary();
  const Results::Heading heading = Results::HeadingFor(summary);
  main_.SetBigTitle(QString::fromStdString(heading.title),
                    ColourRoles::TitleRoleFor(heading.colour.r, heading.colour.g, heading.colour.b));
  main_.SetQuickHelp(QString::fromStdString(heading.quickHelp));
  model_->SetRows(Results::ReportRows(summary));
  // Blank separator rows are half height, so the whole report fits.
  const auto& rows = model_->Rows();
  int blankRows = 0;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    if (rows[static_cast<size_t>(i)].label.empty() && rows[static_cast<size_t>(i)].value.empty()) {
      list_->verticalHeader()->resizeSection(i, list_->fontMetrics().lineSpacing() / 2);
      ++blankRows;
    }
  // The window grows, where the screen has room, to show the whole report:
  // the rows after an error come last and must not hide below the fold.
  wholeReportHeight_ = ReportHeight(static_cast<int>(rows.size()) - blankRows, blankRows);
  main_.GrowTaller(wholeReportHeight_ - list_->height());
  // The labels decide the first column's width, so no label is cut.
  list_->resizeColumnToContents(0);
  list_->setColumnWidth(0, std::max(200, list_->columnWidth(0) + 12));
}
