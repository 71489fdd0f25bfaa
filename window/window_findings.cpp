// The findings of "Validar" and "Assinar" in their list, and going to the row of one.
#include "editor_window.h"
#include "window_parts.h"
#include "field_grid.h"

#include <QTabWidget>
#include <QTreeWidget>

namespace efin {

void EditorWindow::ShowFindings(const std::vector<ShownFinding>& findings) {
  findings_->setSortingEnabled(false);
  findings_->clear();
  for (const ShownFinding& f : findings) {
    auto* item = new QTreeWidgetItem(
        findings_, {QString::fromStdString(f.severity), QString::fromStdString(f.where),
                    QString::fromStdString(f.message)});
    item->setToolTip(2, QString::fromStdString(f.message));
    // The whole place: the pages and the row, then the element in the document.
    std::string place = f.where;
    if (!f.path.empty() && f.path != f.where) place += "\n" + f.path;
    if (f.line > 0) place += "\nlinha " + std::to_string(f.line);
    item->setToolTip(1, QString::fromStdString(place));
    item->setData(0, Qt::UserRole, QString::fromStdString(f.table));
    item->setData(0, Qt::UserRole + 1, QString::fromStdString(f.key));
    QVariantList items;
    for (int k : f.items) items.push_back(k);
    item->setData(0, Qt::UserRole + 2, items);
  }
  findings_->setSortingEnabled(true);
  findings_->show();
}

void EditorWindow::GoToFinding(QTreeWidgetItem* item) {
  const std::string table = item->data(0, Qt::UserRole).toString().toStdString();
  const std::string key = item->data(0, Qt::UserRole + 1).toString().toStdString();
  std::vector<int> items;
  for (const QVariant& k : item->data(0, Qt::UserRole + 2).toList()) items.push_back(k.toInt());
  GoToRow(table, key, items);
}

void EditorWindow::ShowRow(const ShownFinding& at) {
  GoToRow(at.table, at.key, at.items);
}

void EditorWindow::GoToRow(const std::string& table, const std::string& key,
                     const std::vector<int>& items) {
  if (table.empty()) return;
  FieldGrid* grid = Grid(table);
  if (grid == nullptr) return;
  const int list = tables_.ListOfTable(table);
  if (list >= 0) {
    for (FieldGrid* each : grids_) each->CommitPendingEdit();
    tables_.ShowItems(list, items);
    ShowItems();
  }
  if (tables_.Shown(table) == nullptr) return;  // the item is gone since
  ShowPage(1);
  // Every tab on the way from the event tab down to the grid comes to the front.
  for (QWidget* page = grid; page != nullptr; page = page->parentWidget()) {
    QWidget* stack = page->parentWidget();
    auto* control = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (control != nullptr && control->indexOf(page) >= 0) control->setCurrentWidget(page);
  }
  const TFieldTable& rows = *tables_.Shown(table);
  for (int row = 0; row < rows.RowCount(); ++row) {
    if (QString::fromStdString(rows.Key(row))
            .compare(QString::fromStdString(key), Qt::CaseInsensitive) == 0) {
      grid->setCurrentIndex(grid->model()->index(row, 1));
      break;
    }
  }
  grid->setFocus();
}

}  // namespace efin
