/*
 * Shows a field table as a two-column grid of keys and editable values, reading and writing the
 * table directly without a copy. The model keeps one thing of its own, the row count last
 * announced to the view, so rows added or removed in the table appear only after a refresh. Edits
 * travel from the cell editor through the model into the table, and an open editor's text reaches
 * it only once committed.
 */
#include "field_grid.h"

#include <QApplication>
#include <QHeaderView>

namespace efin {

FieldTableModel::FieldTableModel(TFieldTable* table, QObject* parent)
    : QAbstractTableModel(parent),
      table_(table),
      shownRows_(table != nullptr ? table->RowCount() : 0) {}

int FieldTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shownRows_;
}

int FieldTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 2;
}

// The row is checked against the table's present count, because the table may have shrunk since
// the view was last told its size.
QVariant FieldTableModel::data(const QModelIndex& index, int role) const {
  if (table_ == nullptr || !index.isValid() || index.row() >= table_->RowCount()) return {};
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const std::string& text =
      index.column() == 0 ? table_->Key(index.row()) : table_->ValueAt(index.row());
  return QString::fromStdString(text);
}

bool FieldTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (table_ == nullptr || !index.isValid() || index.column() != 1 || role != Qt::EditRole ||
      index.row() >= table_->RowCount())
    return false;
  table_->SetValueAt(index.row(), value.toString().toStdString());
  emit dataChanged(index, index);
  return true;
}

QVariant FieldTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 0 ? QStringLiteral("Key") : QStringLiteral("Value");
}

Qt::ItemFlags FieldTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == 1) f |= Qt::ItemIsEditable;
  return f;
}

void FieldTableModel::SetTable(TFieldTable* table) {
  table_ = table;
  Refresh();
}

// A changed count, say 5 to 7, needs a full reset, which drops the current cell and any open
// editor. With 5 rows before and after, only cells (0,0) to (4,1) are repainted, so the current
// cell stays.
void FieldTableModel::Refresh() {
  const int rows = table_ != nullptr ? table_->RowCount() : 0;
  if (shownRows_ != rows) {
    beginResetModel();
    shownRows_ = rows;
    endResetModel();
  } else if (shownRows_ > 0) {
    emit dataChanged(index(0, 0), index(shownRows_ - 1, 1));
  }
}

FieldGrid::FieldGrid(TFieldTable* table, int keyWidth, QWidget* parent)
    : QTableView(parent), model_(new FieldTableModel(table, this)) {
  setModel(model_);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
  horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  horizontalHeader()->resizeSection(0, keyWidth);
  horizontalHeader()->setHighlightSections(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  // Tab leaves the grid, so the keyboard reaches the tabs and the buttons too.
  setTabKeyNavigation(false);
  // NoUpdate makes the first value current without selecting it, so typing starts in the editable
  // column. An empty table yields an invalid index here.
  selectionModel()->setCurrentIndex(model_->index(0, 1), QItemSelectionModel::NoUpdate);
}

void FieldGrid::Show(TFieldTable* table) {
  model_->SetTable(table);
  setEnabled(table != nullptr);
  // A reset leaves no current cell, so it is set again; a still valid one keeps its place.
  if (table != nullptr && !currentIndex().isValid())
    selectionModel()->setCurrentIndex(model_->index(0, 1), QItemSelectionModel::NoUpdate);
}

// Call before reading the table while a cell may be open. The focused widget counts as the editor
// only if it lies inside this grid; otherwise the current cell's index widget is tried.
void FieldGrid::CommitPendingEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  QWidget* editor = QApplication::focusWidget();
  if (editor == nullptr || !isAncestorOf(editor)) editor = indexWidget(currentIndex());
  if (editor == nullptr) return;
  // The text must be stored before closing, since closing with NoHint does not submit it.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

}  // namespace efin
