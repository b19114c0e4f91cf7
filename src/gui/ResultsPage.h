// ResultsPage: the fifth page. Reports the last run as label and value rows
// built by the core (the command line prints the same rows) and offers to
// look at the input and output folders.
#pragma once

#include <QAbstractTableModel>
#include <QPushButton>
#include <QTableView>
#include <vector>

#include "PageHandlers.h"
#include "Results.h"
#include "WizardPage.h"

class TfrmMain;

// The report rows as a two-column table; a row with both parts empty is a
// blank separator.
class ReportModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void SetRows(std::vector<Results::Row> rows);
  const std::vector<Results::Row>& Rows() const { return rows_; }

 private:
  std::vector<Results::Row> rows_;
};

class ResultsPage : public WizardPage {
  Q_OBJECT
 public:
  explicit ResultsPage(TfrmMain& main);
  bool Register(PageHandlers& handlers);

  int PreferredExtraHeight() const override;

  QTableView* Report() const { return list_; }
  ReportModel* ReportRows() const { return model_; }
  QPushButton* ExploreInputButton() const { return btnResultExploreInput_; }
  QPushButton* ExploreOutputButton() const { return btnResultExploreOutput_; }

 private:
  void Enter();
  int ReportHeight(int textRows, int blankRows) const;

  TfrmMain& main_;
  ReportModel* model_;
  QTableView* list_;
  QPushButton* btnResultExploreInput_;
  QPushButton* btnResultExploreOutput_;
  int wholeReportHeight_ = 0;
};
