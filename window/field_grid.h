#pragma once

#include "field_table.h"
#include "row_help.h"

#include <QAbstractTableModel>
#include <QTableView>

class QUndoStack;

#include <map>
#include <string>

namespace efin {

// A field table as a two-column model: fixed keys, values editable in place. Shows nothing while
// it has no table (the item of an empty list).
class FieldTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  FieldTableModel(TFieldTable* table, QObject* parent);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Shows what the commands wrote into the table (values, and rows they appended).
  void Refresh();
  // Shows another table (another item of a list), or none.
  void SetTable(TFieldTable* table);
  TFieldTable* Table() const { return table_; }
  // Where the user's edits of values go, so Ctrl+Z takes them back (null: nowhere).
  void SetUndoStack(QUndoStack* stack) { undo_ = stack; }
  // What each row holds, by key: its tooltip, the hint line and the codes of its drop-down.
  void SetHelp(std::map<std::string, RowHelp, std::less<>> help) { help_ = std::move(help); }
  const RowHelp* HelpAt(int row) const;
  // "TpAmb — Ambiente de destino. Valores: ...", for the row's tooltip and the hint line.
  QString HelpText(int row) const;

 private:
  TFieldTable* table_;
  int shownRows_;
  std::map<std::string, RowHelp, std::less<>> help_;
  QUndoStack* undo_ = nullptr;
};

// The key and value grid (the original's value list editor).
class FieldGrid : public QTableView {
  Q_OBJECT
 public:
  FieldGrid(TFieldTable* table, int keyWidth, QWidget* parent);
  FieldTableModel& Model() { return *model_; }
  // Shows `table` (null: nothing, and the grid is disabled).
  void Show(TFieldTable* table);
  // Commits a value still being edited, so a command reads what the user typed.
  void CommitPendingEdit();
  // The help of the current row ("" when it has none).
  QString CurrentHelp() const;

 signals:
  // The current row changed, or the grid took the focus: the hint line shows `text`.
  void HelpShown(const QString& text);
  // Ctrl+V outside an editor: the window pastes the clipboard's block as items.
  void PasteRequested();

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Delete and Backspace clear the value; Enter moves to the next row.
  void keyPressEvent(QKeyEvent* event) override;
  // Enter in an open editor commits it and moves to the next row.
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  void MoveToNextRow();

  FieldTableModel* model_;
};

}  // namespace efin
