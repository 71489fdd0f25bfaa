// Stored preferences, read as files from outside are, and the switch between layout editions.
#include "editor_window.h"
#include "window_parts.h"
#include "field_grid.h"

#include <QComboBox>
#include <QTabWidget>
#include <QUndoStack>
#include <QLabel>
#include <QSettings>

#include <map>
#include <string>
#include <QSignalBlocker>

namespace efin {

// A settings file is a file from outside: every stored value is checked before it is used, and
// one that cannot be used is left aside (its key named in `ignored`) for the default.
std::optional<QString> StoredText(const char* key, QStringList* ignored) {
  const QSettings settings;
  if (!settings.contains(QString::fromLatin1(key))) return std::nullopt;
  const QVariant value = settings.value(QString::fromLatin1(key));
  const QString text = value.typeId() == QMetaType::QString ? value.toString() : QString();
  if (value.typeId() != QMetaType::QString || text.size() > 4096 || text.contains(QChar(0))) {
    if (ignored != nullptr) ignored->append(QString::fromLatin1(key));
    return std::nullopt;
  }
  return text;
}

// Sizes stored as "a b c": exactly `count` whole numbers from `least` to `most`.
std::optional<QList<int>> StoredSizes(const char* key, qsizetype count, int least, int most,
                                      QStringList& ignored) {
  const auto text = StoredText(key, &ignored);
  if (!text) return std::nullopt;
  QList<int> sizes;
  for (const QString& part : text->split(' ', Qt::SkipEmptyParts)) {
    bool ok = false;
    const int n = part.toInt(&ok);
    if (!ok || n < least || n > most) {
      sizes.clear();
      break;
    }
    sizes.append(n);
  }
  if (sizes.size() != count) {
    ignored.append(QString::fromLatin1(key));
    return std::nullopt;
  }
  return sizes;
}

QString SizesText(const QList<int>& sizes) {
  QStringList parts;
  for (int n : sizes) parts.append(QString::number(n));
  return parts.join(' ');
}



QString LayoutKey(std::string_view event) {
  return QStringLiteral("leiaute/") + QString::fromUtf8(event.data(), event.size());
}

void EditorWindow::ChooseLayout(int index) {
  if (index < 0 || static_cast<std::size_t>(index) == edition_) return;
  if (commands_.DocumentUnsaved()) {
    const auto answer = dialogs_->AskDiscard(this);
    if (answer == IFileDialogs::CloseAnswer::kSave) SalvarClick();
    // Discarding goes on with the document unsaved; saving goes on only once it is saved.
    if (answer == IFileDialogs::CloseAnswer::kCancel ||
        (answer == IFileDialogs::CloseAnswer::kSave && commands_.DocumentUnsaved())) {
      const QSignalBlocker quiet(layoutBox_);
      layoutBox_->setCurrentIndex(static_cast<int>(edition_));
      return;
    }
  }
  const std::vector<std::string> left = ChangeEdition(static_cast<std::size_t>(index), true);
  commands_.LayoutChosen(left);
}

std::string ProductionVersion(const std::vector<LayoutEdition>& editions) {
  if (editions.empty()) return "";
  const std::string event(editions.front().form()->EventElement());
  if (const layouts::Edition* usual = layouts::UsualEdition(event);
      usual != nullptr && FindEdition(editions, usual->version) >= 0)
    return std::string(usual->version);
  return editions.front().version;
}

std::string StartingVersion(const std::vector<LayoutEdition>& editions) {
  if (editions.empty()) return "";
  const QByteArray key = LayoutKey(editions.front().form()->EventElement()).toLatin1();
  if (const auto remembered = StoredText(key.constData(), nullptr);
      remembered && FindEdition(editions, remembered->toStdString()) >= 0)
    return remembered->toStdString();
  return ProductionVersion(editions);
}

bool EditorWindow::SwitchLayout(const std::string& version) {
  const int found = FindEdition(editions_, version);
  if (found < 0) return false;
  if (static_cast<std::size_t>(found) != edition_)
    ChangeEdition(static_cast<std::size_t>(found), false);
  return true;
}

std::vector<std::string> EditorWindow::ChangeEdition(std::size_t index, bool carryValues) {
  FormSpec spec = editions_[index].spec();
  std::unique_ptr<IEventForm> form = editions_[index].form();
  FieldTables tables(spec);
  std::vector<std::string> left;
  if (carryValues) left = CarryBetween(*form_, tables_, *form, tables);
  // The old tab's grids show the old tables: they go first, and the tab once its events are done
  // (a button of it may be the one running).
  const bool inFront = pageControl25_->currentIndex() == 1;
  QWidget* old = pageControl25_->widget(1);
  undo_->clear();
  grids_.clear();
  bars_.clear();
  unbuilt_.clear();
  hint_ = nullptr;
  pageControl25_->removeTab(1);
  old->hide();
  old->setParent(nullptr);
  old->deleteLater();
  spec_ = std::move(spec);
  form_ = std::move(form);
  tables_ = std::move(tables);
  commands_.Rebind(spec_, *form_, tables_);
  edition_ = index;
  pageControl25_->insertTab(1, BuildEventTab(), QString::fromStdString(spec_.eventTabCaption));
  if (inFront) pageControl25_->setCurrentIndex(1);
  UpdateTitle();
  ShowItems();
  QSettings().setValue(LayoutKey(form_->EventElement()),
                       QString::fromStdString(editions_[index].version));
  return left;
}

// The declarant's identification, shared by every editor (one settings file), under "perfil/".
void EditorWindow::UseProfile() {
  std::map<std::string, std::string> profile;
  QStringList ignored;
  QSettings settings;
  settings.beginGroup(QStringLiteral("perfil"));
  const QStringList keys = settings.childKeys();
  settings.endGroup();
  for (const QString& key : keys) {
    const QByteArray full = (QStringLiteral("perfil/") + key).toLatin1();
    if (const auto value = StoredText(full.constData(), &ignored); value && value->size() <= 200)
      profile[key.toStdString()] = value->toStdString();
  }
  commands_.UseProfile(profile);
}

void RememberProfile(const std::map<std::string, std::string>& profile) {
  QSettings settings;
  for (const auto& [name, value] : profile)
    settings.setValue(QStringLiteral("perfil/") + QString::fromStdString(name),
                      QString::fromStdString(value));
}

}  // namespace efin
