// DuplicatesModel: the duplicates list as a table model over the core's
// records (the input list and QDupArray). It holds no row data of its own:
// every cell text, check mark and colour comes from the Duplicates unit.
#pragma once

#include <QAbstractTableModel>

#include "Duplicates.h"
#include "InputScan.h"

class DuplicatesModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  DuplicatesModel(InputScan::QInputList& items, Duplicates::QDupPage& page, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The core list changed as a whole (search, Mark All/None).
  void Refill();
  bool Keep(int row) const;

 private:
  InputScan::QInputList& items_;
  Duplicates::QDupPage& page_;
  int rows_ = 0;
};
