// DuplicatesPage: the second page. Searches the input list for identical
// files when the input changed, lists each original (checked) with its
// duplicates (unchecked, indented) and lets the user change the marks.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QFontMetrics>
#include <QTableView>
#include <vector>

#include "DuplicatesModel.h"
#include "PageHandlers.h"
#include "WizardPage.h"

class TfrmMain;

class DuplicatesPage : public WizardPage {
  Q_OBJECT
 public:
  explicit DuplicatesPage(TfrmMain& main);
  bool Register(PageHandlers& handlers);

  // Searches when a rescan made the last result stale.
  void EnsureSearched();
  void MarkAll(bool value);
  void SearchAgain();
  void PreviewFocused();

  // The text colour of a row on `palette`, drawn on `background`.
  static QColor RowTextColour(bool keep, bool focusedRow, const QPalette& palette, const QColor& background);

  // Widths of the four columns for a list `clientWidth` wide, in a font with
  // `metrics` and with `padding` around each cell's text.
  static std::vector<int> ColumnWidthsFor(int clientWidth, const QFontMetrics& metrics, int padding);

  QTableView* List() const { return list_; }
  DuplicatesModel* ListModel() const { return model_; }
  QLabel* ListTitle() const { return labDupListTitle_; }
  QPushButton* PreviewButton() const { return btnDupViewImage_; }
  QPushButton* MarkAllButton() const { return btnDupKeepAll_; }
  QPushButton* MarkNoneButton() const { return btnDupKeepNothing_; }
  QPushButton* MarkAutoButton() const { return btnDupSearchAgain_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowDupState(bool found, bool searching);
  void FillList();
  void ResizeColumns();

  TfrmMain& main_;
  DuplicatesModel* model_;
  QLabel* labDupListTitle_;
  QTableView* list_;
  QPushButton* btnDupViewImage_;
  QPushButton* btnDupKeepAll_;
  QPushButton* btnDupKeepNothing_;
  QPushButton* btnDupSearchAgain_;
};
