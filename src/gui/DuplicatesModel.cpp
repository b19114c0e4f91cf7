// DuplicatesModel: rows are QDupArray entries; column 0 carries the check box.
#include "DuplicatesModel.h"

#include <QColor>

#include "ColourRoles.h"

// Keeps references only, so the input list and the page must outlive the model.
DuplicatesModel::DuplicatesModel(InputScan::QInputList& items, Duplicates::QDupPage& page, QObject* parent)
    : QAbstractTableModel(parent), items_(items), page_(page) {}

// Reports `rows_` rather than the live list size. The count changes only inside Refill's reset,
// and it is 0 until the first Refill.
int DuplicatesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DuplicatesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

bool DuplicatesModel::Keep(int row) const { return Duplicates::RowChecked(items_, page_, row); }

QVariant DuplicatesModel::data(const QModelIndex& index, int role) const {
  // The row is also checked against the current QDupArray size, because the core list can shrink
  // before Refill runs.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || index.row() >= static_cast<int>(page_.dups.size()))
    return {};
  const int row = index.row();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      // The tooltip repeats the display text, so a cell elided in the middle can still be read in
      // full.
      return QString::fromStdString(Duplicates::CellText(items_, page_, row, index.column()));
    case Qt::CheckStateRole:
      // Only the name column carries a check box, and it mirrors Keep.
      if (index.column() == Duplicates::kColName) return Keep(row) ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::TextAlignmentRole:
      return index.column() >= Duplicates::kColSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                     : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole: {
      // The designed colour; the page's delegate picks the one for the
      // palette and the row's background.
      return ColourRoles::Entry(Keep(row) ? ColourRoles::Role::DupKept : ColourRoles::Role::DupLeftOut).designed;
    }
    default:
      return {};
  }
}

bool DuplicatesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != Duplicates::kColName || !index.isValid()) return false;
  // Any value other than Qt::Checked, PartiallyChecked included, clears the row's keep mark.
  const bool checked = value.toInt() == Qt::Checked;
  Duplicates::SetRowKeep(items_, page_, index.row(), checked);
  // The whole row is signalled because every cell's foreground colour follows the mark.
  emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  return true;
}

Qt::ItemFlags DuplicatesModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == Duplicates::kColName) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant DuplicatesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= 4) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(Duplicates::kColumnCaptions[section]);
  if (role == Qt::TextAlignmentRole)
    return section >= Duplicates::kColSize ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                           : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

// Copies DupCount inside the reset, so views drop every cached row and re-ask all cells.
void DuplicatesModel::Refill() {
  beginResetModel();
  rows_ = page_.DupCount;
  endResetModel();
}
