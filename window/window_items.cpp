// The item bars of list pages: moving between items, adding, duplicating, pasting, removing.
#include "editor_window.h"
#include "window_parts.h"
#include "field_grid.h"
#include "pictures.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUndoStack>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <set>

namespace efin {

QWidget* EditorWindow::BuildItemBar(int list) {
  auto* bar = new QWidget;
  bar->setObjectName(QStringLiteral("ItemBar%1").arg(list));
  bar->setAccessibleName(QString::fromStdString(tables_.ListCaption(list)));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 1, 4, 1);
  row->setSpacing(4);
  ItemBar made{list, bar, new QLabel(bar), {}};
  made.label->setObjectName("ItemLabel");
  made.label->setMinimumWidth(96);
  row->addWidget(made.label);
  // Drawn once for every bar of every window: a deep form has a dozen lists.
  static const QIcon icons[] = {style()->standardIcon(QStyle::SP_ArrowLeft),
                                style()->standardIcon(QStyle::SP_ArrowRight),
                                QIcon(DrawSignIcon('+', 16)),
                                QIcon(DrawCopyIcon(16)),
                                QIcon(DrawSignIcon('-', 16)),
                                style()->standardIcon(QStyle::SP_FileDialogContentsView)};
  const struct {
    const char* name;
    QString text;
    const QIcon& icon;
    void (EditorWindow::*act)(int);
  } buttons[] = {
      {"ItemAnterior", QStringLiteral("Item anterior"), icons[0], &EditorWindow::PreviousItem},
      {"ProximoItem", QStringLiteral("Próximo item"), icons[1], &EditorWindow::NextItem},
      {"AdicionarItem", QStringLiteral("Adicionar item"), icons[2], &EditorWindow::AddItem},
      {"DuplicarItem", QStringLiteral("Duplicar item"), icons[3], &EditorWindow::DuplicateItem},
      {"RemoverItem", QStringLiteral("Remover item"), icons[4], &EditorWindow::RemoveItem},
      {"ColarItens", QStringLiteral("Colar itens"), icons[5], &EditorWindow::PasteItems},
  };
  for (std::size_t i = 0; i < std::size(buttons); ++i) {
    auto* button = new QToolButton(bar);
    button->setObjectName(buttons[i].name);
    button->setText(buttons[i].text);
    button->setAccessibleName(buttons[i].text);
    button->setToolTip(buttons[i].text);
    button->setIcon(buttons[i].icon);
    button->setIconSize(QSize(14, 14));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this,
            [this, list, act = buttons[i].act] { ActOnItems(list, act); });
    row->addWidget(button);
    made.buttons[i] = button;
  }
  row->addStretch(1);
  bars_.push_back(made);
  return bar;
}

void EditorWindow::ActOnItems(int list, void (EditorWindow::*act)(int)) {
  for (FieldGrid* grid : grids_) grid->CommitPendingEdit();
  undo_->clear();  // the edits were made in tables an item change may move
  (this->*act)(list);
  ShowItems();
}

void EditorWindow::PreviousItem(int list) {
  tables_.Show(list, tables_.Current(list) - 1);
}
void EditorWindow::NextItem(int list) {
  tables_.Show(list, tables_.Current(list) + 1);
}
void EditorWindow::AddItem(int list) {
  tables_.Add(list);
}
void EditorWindow::DuplicateItem(int list) {
  tables_.Duplicate(list);
}
void EditorWindow::PasteItems(int list) {
  commands_.PasteItems(list, QGuiApplication::clipboard()->text().toStdString());
  UpdateTitle();
}
void EditorWindow::RemoveItem(int list) {
  // An item with values goes only when the user says so.
  bool hasValues = false;
  std::set<std::string> seen;
  for (const auto& entry : tables_.All()) {
    if (!seen.insert(entry.name).second || tables_.ListOfTable(entry.name) != list) continue;
    if (const TFieldTable* shown = tables_.Shown(entry.name))
      for (int row = 0; row < shown->RowCount() && !hasValues; ++row)
        hasValues = !shown->ValueAt(row).empty();
  }
  if (hasValues &&
      !dialogs_->Confirm(
          this, QStringLiteral("Remover item"),
          QStringLiteral("O item %1 de %2 tem valores preenchidos. Remover mesmo assim?")
              .arg(tables_.Current(list) + 1)
              .arg(QString::fromStdString(tables_.ListCaption(list)))))
    return;
  tables_.Remove(list);
}

void EditorWindow::ShowItems() {
  for (FieldGrid* grid : grids_) grid->Show(tables_.Shown(grid->objectName().toStdString()));
  for (ItemBar& bar : bars_) {
    const int count = tables_.Count(bar.list);
    const int current = tables_.Current(bar.list);
    const int parent = tables_.ParentList(bar.list);
    const bool hasPlace = parent < 0 || tables_.Current(parent) >= 0;
    bar.label->setText(count == 0 ? QStringLiteral("Nenhum item")
                                  : QStringLiteral("Item %1 de %2").arg(current + 1).arg(count));
    bar.buttons[0]->setEnabled(current > 0);
    bar.buttons[1]->setEnabled(current >= 0 && current + 1 < count);
    bar.buttons[2]->setEnabled(hasPlace);
    bar.buttons[3]->setEnabled(current >= 0);
    bar.buttons[4]->setEnabled(count > 0);
    bar.buttons[5]->setEnabled(hasPlace);
  }
}

}  // namespace efin
