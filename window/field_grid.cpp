#include "field_grid.h"

#include "printable.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>

namespace efin {
namespace {

// The value cell of a row whose layout lists its codes (or a country) edits in a drop-down of
// them, still open to typing: a chosen entry gives its code, typed text goes as it is.
class ValueDelegate : public QStyledItemDelegate {
 public:
  ValueDelegate(FieldTableModel& model, QObject* parent)
      : QStyledItemDelegate(parent), model_(model) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    const RowHelp* help = model_.HelpAt(index.row());
    if (index.column() != 1 || help == nullptr ||
        (help->value.codes.empty() && !help->value.country && help->offered.empty()))
      return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->setObjectName("EscolhaValor");
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxVisibleItems(16);
    for (const validation::Code& code : help->value.codes)
      box->addItem(QString::fromStdString(code.meaning.empty() ? code.value
                                                               : code.value + " — " + code.meaning),
                   QString::fromStdString(code.value));
    for (const validation::Code& code : help->offered)
      box->addItem(QString::fromStdString(code.value + " — " + code.meaning),
                   QString::fromStdString(code.value));
    if (help->value.country)
      for (const auto& [code, name] : validation::CountryNames())
        box->addItem(QString::fromUtf8(code.data(), static_cast<int>(code.size())) + " — " +
                         QString::fromUtf8(name.data(), static_cast<int>(name.size())),
                     QString::fromUtf8(code.data(), static_cast<int>(code.size())));
    return box;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (box == nullptr) return QStyledItemDelegate::setEditorData(editor, index);
    const QString value = index.data(Qt::EditRole).toString();
    const int at = box->findData(value);
    box->setCurrentIndex(at);
    box->setEditText(value);
    if (box->lineEdit() != nullptr) box->lineEdit()->selectAll();
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    auto* box = qobject_cast<QComboBox*>(editor);
    if (box == nullptr) return QStyledItemDelegate::setModelData(editor, model, index);
    const QString text = box->currentText();
    const int at = box->findText(text, Qt::MatchExactly);
    model->setData(index, at >= 0 ? box->itemData(at) : QVariant(text), Qt::EditRole);
  }

 private:
  FieldTableModel& model_;
};

// One edit of a value, undone and done again in the table it was made in.
class CellEdit : public QUndoCommand {
 public:
  CellEdit(FieldTableModel& model, TFieldTable& table, std::string key, std::string before,
           std::string after)
      : QUndoCommand(QStringLiteral("editar %1").arg(QString::fromStdString(key))),
        model_(model),
        table_(table),
        key_(std::move(key)),
        before_(std::move(before)),
        after_(std::move(after)) {}
  void undo() override { Set(before_); }
  void redo() override { Set(after_); }

 private:
  void Set(const std::string& value) {
    table_.SetValue(key_, value);
    model_.Refresh();
  }
  FieldTableModel& model_;
  TFieldTable& table_;
  std::string key_, before_, after_;
};

}  // namespace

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

QVariant FieldTableModel::data(const QModelIndex& index, int role) const {
  if (table_ == nullptr || !index.isValid() || index.row() >= table_->RowCount()) return {};
  // A value still as the editor's example shows as one, until typed over.
  const RowHelp* rowHelp = HelpAt(index.row());
  const bool example = index.column() == 1 && rowHelp != nullptr && !rowHelp->example.empty() &&
                       table_->ValueAt(index.row()) == rowHelp->example;
  if (role == Qt::ForegroundRole && example) return QBrush(QColor(0x90, 0x90, 0x90));
  if (role == Qt::FontRole && example) {
    QFont italic;
    italic.setItalic(true);
    return italic;
  }
  if (role == Qt::ToolTipRole) {
    const QString help = HelpText(index.row());
    if (example)
      return QStringLiteral("Valor de exemplo: digite o valor real.") +
             (help.isEmpty() ? QString() : QStringLiteral("\n") + help);
    return help.isEmpty() ? QVariant() : QVariant(help);
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const std::string& text =
      index.column() == 0 ? table_->Key(index.row()) : table_->ValueAt(index.row());
  // Shown with its invisible and direction-changing characters escaped (a value could otherwise
  // show reversed or as another); edited as it is.
  return QString::fromStdString(role == Qt::DisplayRole ? core::Printable(text) : text);
}

bool FieldTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (table_ == nullptr || !index.isValid() || index.column() != 1 || role != Qt::EditRole ||
      index.row() >= table_->RowCount())
    return false;
  const std::string after = value.toString().toStdString();
  if (undo_ != nullptr) {
    const std::string& before = table_->ValueAt(index.row());
    if (before != after)
      undo_->push(new CellEdit(*this, *table_, table_->Key(index.row()), before, after));
    return true;
  }
  table_->SetValueAt(index.row(), after);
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

const RowHelp* FieldTableModel::HelpAt(int row) const {
  if (table_ == nullptr || row < 0 || row >= table_->RowCount()) return nullptr;
  const auto it = help_.find(table_->Key(row));
  return it != help_.end() ? &it->second : nullptr;
}

QString FieldTableModel::HelpText(int row) const {
  const RowHelp* help = HelpAt(row);
  if (help == nullptr) return {};
  return QString::fromStdString(table_->Key(row) + " — " + help->value.Line() + " (" +
                                help->path + ")");
}

void FieldTableModel::SetTable(TFieldTable* table) {
  table_ = table;
  Refresh();
}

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
  setItemDelegate(new ValueDelegate(*model_, this));
  selectionModel()->setCurrentIndex(model_->index(0, 1), QItemSelectionModel::NoUpdate);
}

QString FieldGrid::CurrentHelp() const {
  return model_->HelpText(currentIndex().row());
}

void FieldGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  emit HelpShown(CurrentHelp());
}

void FieldGrid::focusInEvent(QFocusEvent* event) {
  QTableView::focusInEvent(event);
  // Only the grid being worked in shows a selection.
  if (currentIndex().isValid() && selectionModel()->selectedIndexes().isEmpty())
    selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
  emit HelpShown(CurrentHelp());
}

void FieldGrid::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  QWidget* next = QApplication::focusWidget();
  // Its own editor (or the editor's drop-down) keeps it the grid being worked in.
  if (next != nullptr && (isAncestorOf(next) || next->window() != window())) return;
  if (state() != QAbstractItemView::EditingState) selectionModel()->clearSelection();
}

void FieldGrid::MoveToNextRow() {
  const QModelIndex at = currentIndex();
  if (!at.isValid()) return;
  const int row = std::min(at.row() + 1, model_->rowCount() - 1);
  setCurrentIndex(model_->index(row, 1));
}

void FieldGrid::keyPressEvent(QKeyEvent* event) {
  if (state() != QAbstractItemView::EditingState && event->matches(QKeySequence::Paste)) {
    emit PasteRequested();
    return;
  }
  if (state() != QAbstractItemView::EditingState && event->modifiers() == Qt::NoModifier) {
    const QModelIndex at = currentIndex();
    switch (event->key()) {
      case Qt::Key_Delete:
      case Qt::Key_Backspace:
        if (at.isValid()) model_->setData(model_->index(at.row(), 1), QString(), Qt::EditRole);
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        MoveToNextRow();
        return;
      default:
        break;
    }
  }
  QTableView::keyPressEvent(event);
}

void FieldGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, hint);
  if (hint == QAbstractItemDelegate::SubmitModelCache) MoveToNextRow();
}

void FieldGrid::Show(TFieldTable* table) {
  model_->SetTable(table);
  setEnabled(table != nullptr);
  if (table != nullptr && !currentIndex().isValid())
    selectionModel()->setCurrentIndex(model_->index(0, 1), QItemSelectionModel::NoUpdate);
}

void FieldGrid::CommitPendingEdit() {
  if (state() != QAbstractItemView::EditingState) return;
  QWidget* editor = QApplication::focusWidget();
  if (editor == nullptr || !isAncestorOf(editor)) editor = indexWidget(currentIndex());
  if (editor == nullptr) return;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

}  // namespace efin
