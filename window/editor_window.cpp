/*
 * Builds the main editing window and passes its button clicks to commands_. The constructor picks
 * one layout edition, takes the spec and form from it, and builds the tabs, whose grids show the
 * tables held in tables_. Pages inside the event tab start empty and wait in unbuilt_ until they
 * come to the front or Grid needs a table on them. Most buttons go through Run, which puts open
 * edits into the tables, empties the undo stack, runs the command and then refreshes the item bars
 * and the title. Grids, commands and undo entries all work on the same tables, so edits must be
 * committed before a command runs and the pages must be destroyed before the tables.
 */
#include "editor_window.h"
#include "window_parts.h"

#include "editions.h"

#include "field_grid.h"
#include "plain_words.h"
#include "pictures.h"
#include "preview.h"

#include <algorithm>

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QTranslator>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QComboBox>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplitter>
#include <QShortcut>
#include <QTreeWidget>
#include <QUndoStack>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QUndoCommand>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <set>

namespace efin {

namespace {
// The pattern without its time-zone letters and the blanks before them: the log shows local
// time without a zone. Quoted text is kept as it is.
QString WithoutTimeZone(const QString& pattern) {
  // "HH:mm:ss tttt" gives "HH:mm:ss": the first t takes the blank before it along, and the other
  // three add nothing. In "HH't'mm" the t stands between apostrophes and stays.
  QString out;
  bool quoted = false;
  for (QChar c : pattern) {
    // A doubled apostrophe, the escape for a literal one, flips the flag twice and so leaves the
    // state as it was.
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == 't') {
      while (out.endsWith(' ')) out.chop(1);
      continue;
    }
    out += c;
  }
  while (out.endsWith(' ')) out.chop(1);
  return out;
}
}  // namespace

std::string LocaleTimeStamp(const QDateTime& at, const QLocale& locale, const QString& datePattern,
                            const QString& timePattern) {
  QString stamp = locale.toString(at.date(), datePattern);
  // Only exact midnight drops the time and leaves the date alone. 00:00:00.500 differs from
  // QTime(0, 0, 0), so it still prints a time.
  if (at.time() != QTime(0, 0, 0))
    stamp += ' ' + locale.toString(at.time(), WithoutTimeZone(timePattern));
  return stamp.toStdString();
}

std::string LocaleTimeStamp(const QDateTime& at, const QLocale& locale) {
  // Qt's long time format can carry a zone, which the four-argument overload strips; the short
  // date format is used unchanged.
  return LocaleTimeStamp(at, locale, locale.dateFormat(QLocale::ShortFormat),
                         locale.timeFormat(QLocale::LongFormat));
}

std::string SystemTimeStamp::Now() const {
  return LocaleTimeStamp(QDateTime::currentDateTime(), QLocale::system());
}

namespace {
// One edition made of a form already built (a window of one version).
std::vector<LayoutEdition> SingleEdition(FormSpec spec, std::unique_ptr<IEventForm> form) {
  // Read before the form is moved away on the next line.
  const std::string version(form->Version());
  // The edition must be copyable, because a vector built from a braced list copies its elements,
  // and a lambda holding a unique_ptr is not. The shared holder gets round that, at a price: the
  // form can be taken once, and a second call returns null.
  auto held = std::make_shared<std::unique_ptr<IEventForm>>(std::move(form));
  return {{version, [spec] { return spec; }, [held] { return std::move(*held); }}};
}

// FindEdition answers with a negative number for a version it does not know, and max turns that
// into 0, the first edition. An empty or outdated version therefore still opens a window.
std::size_t EditionIndex(const std::vector<LayoutEdition>& editions, const std::string& version) {
  return static_cast<std::size_t>(std::max(FindEdition(editions, version), 0));
}

}  // namespace

// The empty version is enough here: with a single edition the index is 0 whether or not it is
// found.
EditorWindow::EditorWindow(FormSpec spec, std::unique_ptr<IEventForm> form, WindowParts parts, QWidget* parent)
    : EditorWindow(SingleEdition(std::move(spec), std::move(form)), "", std::move(parts), parent) {}

// A dialog, clock or preview left null in `parts` is replaced by the platform dialogs, the system
// clock or a new XmlPreview. `editions` must not be empty: at() throws std::out_of_range when
// there is no edition to take the spec from.
EditorWindow::EditorWindow(std::vector<LayoutEdition> editions, const std::string& version, WindowParts parts,
               QWidget* parent)
    : QMainWindow(parent),
      editions_(std::move(editions)),
      edition_(EditionIndex(editions_, version)),
      spec_(editions_.at(edition_).spec()),
      form_(editions_[edition_].form()),
      tables_(spec_),
      dialogs_(parts.dialogs ? std::move(parts.dialogs) : PlatformFileDialogs()),
      clock_(parts.clock ? std::move(parts.clock) : std::make_unique<SystemTimeStamp>()),
      commands_(spec_, *form_, tables_, *this, *clock_),
      preview_(parts.preview != nullptr ? parts.preview : new XmlPreview) {
  setObjectName("Form1");
  // Ctrl+Z and Ctrl+Y take back and redo value edits in the grids (an open editor keeps its own).
  undo_ = new QUndoStack(this);
  // The title's "*" follows every edit of a value, and its undoing.
  connect(undo_, &QUndoStack::indexChanged, this, [this] { UpdateTitle(); });
  QAction* undo = undo_->createUndoAction(this, QStringLiteral("Desfazer"));
  undo->setShortcut(QKeySequence::Undo);
  addAction(undo);
  QAction* redo = undo_->createRedoAction(this, QStringLiteral("Refazer"));
  QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
  // Where the platform's redo key is another one, such as Ctrl+Shift+Z, Ctrl+Y is added in front
  // of it and both work.
  if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
    redoKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Y));
  redo->setShortcuts(redoKeys);
  addAction(redo);
  // The pages come after the undo stack because AddGrid hands undo_ to each grid it makes.
  pageControl25_ = new QTabWidget(this);
  pageControl25_->setObjectName("PageControl25");
  pageControl25_->addTab(BuildInformationPage(), QStringLiteral("Informações"));
  pageControl25_->addTab(BuildEventTab(), QString::fromStdString(spec_.eventTabCaption));
  pageControl25_->addTab(BuildBuyPage(), QStringLiteral("Como Comprar?"));
  pageControl25_->setCurrentIndex(1);
  // Connected only after the tabs are in: adding the first tab makes it current and emits index 0,
  // which would draw the pictures at once. This way they wait until the page is opened.
  connect(pageControl25_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == 0) DrawInformationPictures();
  });
  setCentralWidget(pageControl25_);
  ShowItems();
  setAcceptDrops(true);
  resize(1002, 640);
  // An empty stored folder counts as not set and is passed over silently; one that is no longer a
  // directory is listed among the ignored settings.
  const auto folder = StoredText(kSchemaFolderKey, &ignoredSettings_);
  if (folder && !folder->isEmpty()) {
    if (QFileInfo(*folder).isDir())
      UseSchemaFolder(folder->toStdString());
    else
      ignoredSettings_.append(QString::fromLatin1(kSchemaFolderKey));
  }
  // The values of these two are not used here. The calls are made for what they may add to
  // ignoredSettings_, so that the note below can name it.
  StoredText(kFolderKey, &ignoredSettings_);
  StoredText(kCertificateKey, &ignoredSettings_);
  if (const auto layout = StoredText(LayoutKey(form_->EventElement()).toLatin1().constData(),
                                     &ignoredSettings_)) {
    // The stored version is only checked, under a key that belongs to this event element. The
    // window stays on the edition it was opened with.
    if (FindEdition(editions_, layout->toStdString()) < 0) ignoredSettings_.append(LayoutKey(form_->EventElement()));
  }
  if (!ignoredSettings_.isEmpty())
    commands_.Note("Preferências guardadas que não puderam ser usadas foram ignoradas (usados os "
                   "valores padrão): " +
                   ignoredSettings_.join(QStringLiteral(", ")).toStdString());
  UpdateTitle();
}

EditorWindow::~EditorWindow() {
  // The pages go while the tables they show still exist: closing the window hides them, and a
  // grid with an editor open reads its table then.
  undo_->clear();
  grids_.clear();
  // The HelpShown handler tests hint_ for null, so a grid that reports help while it is being
  // destroyed does not write to a deleted label.
  hint_ = nullptr;
  // takeCentralWidget passes ownership to the caller, hence the delete. Left to QMainWindow's
  // destructor, the pages would go only after the members, tables_ among them, had already been
  // destroyed.
  delete takeCentralWidget();
}

FieldGrid* EditorWindow::AddGrid(const std::string& tableName, const std::string& accessibleName,
                           int keyWidth) {
  // Made without a parent; the layout the caller adds it to gives it one.
  auto* grid = new FieldGrid(tables_.Shown(tableName), keyWidth, nullptr);
  // The table name as object name is what ties a grid to its table later: Grid, UseLedger and the
  // paste handler all look it up by this name.
  grid->setObjectName(QString::fromStdString(tableName));
  grid->setAccessibleName(QString::fromStdString(accessibleName));
  if (const auto help = helps_.find(tableName); help != helps_.end())
    grid->Model().SetHelp(help->second);
  grid->Model().SetUndoStack(undo_);
  // hint_ is still null when the strip's grid is made, since BuildEventTab creates the label after
  // it. An empty text brings the placeholder back.
  connect(grid, &FieldGrid::HelpShown, this, [this](const QString& text) {
    if (hint_ != nullptr) hint_->setText(text.isEmpty() ? kHintPlaceholder : text);
  });
  grids_.push_back(grid);
  // Ctrl+V on the grid of a list page pastes a spreadsheet's block as items of that list.
  connect(grid, &FieldGrid::PasteRequested, this, [this, grid] {
    // A negative number means the table belongs to no list, and the paste is then ignored.
    const int list = tables_.ListOfTable(grid->objectName().toStdString());
    if (list >= 0) ActOnItems(list, &EditorWindow::PasteItems);
  });
  return grid;
}

QTabWidget* EditorWindow::BuildPageControl(const PageControlSpec& spec) {
  auto* control = new QTabWidget;
  control->setObjectName(QString::fromStdString(spec.name));
  // Every tab is there from the start; what a tab holds is built when it first comes to the
  // front: a deep form has dozens of pages, and the window opens with one of them.
  for (const PageSpec& pageSpec : spec.pages) {
    auto* page = new QWidget;
    // The entry points into `spec`, so the spec must outlive the page or stay in place at least
    // until the page is built. The event tab passes spec_.pages, a member of the window.
    unbuilt_.emplace(page, Unbuilt{&spec, &pageSpec});
    control->addTab(page, QString::fromStdString(pageSpec.caption));
  }
  // Only the page in front asks for room, so a page that fits the window shows no scroll bar
  // however deep its hidden neighbours are.
  auto onlyCurrentCounts = [control](int current) {
    for (int i = 0; i < control->count(); ++i) {
      // Ignored makes the layout disregard a hidden page's size hint, while Preferred lets the one
      // in front count.
      const auto policy = i == current ? QSizePolicy::Preferred : QSizePolicy::Ignored;
      control->widget(i)->setSizePolicy(policy, policy);
    }
    control->updateGeometry();
  };
  // Connected before the size handler, because Qt calls slots in the order of connection: the page
  // must have its contents before its size is asked for.
  connect(control, &QTabWidget::currentChanged, control, [this, control](int current) {
    BuildPage(control->widget(current));
  });
  connect(control, &QTabWidget::currentChanged, control, onlyCurrentCounts);
  // No signal comes when the index does not change. With spec.current 0 the first tab is already
  // in front, so the two calls below do the work; with 2 the signal has built the page, and
  // BuildPage returns at once.
  control->setCurrentIndex(spec.current);
  BuildPage(control->currentWidget());
  onlyCurrentCounts(spec.current);
  return control;
}

void EditorWindow::BuildPage(QWidget* page) {
  const auto found = unbuilt_.find(page);
  // A page that is already built has no entry, so calling this again does nothing.
  if (found == unbuilt_.end()) return;
  const PageControlSpec& control = *found->second.control;
  const PageSpec& pageSpec = *found->second.page;
  // Taken out before the contents are made, since inner tab controls add entries of their own to
  // the same map. The two references above point into the spec, not into the map, and stay valid.
  unbuilt_.erase(found);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const std::size_t barsBefore = bars_.size();
  if (pageSpec.list) column->addWidget(BuildItemBar(tables_.ListId(control.name, pageSpec.caption)));
  for (const TableSpec& table : pageSpec.table) {
    FieldGrid* grid = AddGrid(table.name, pageSpec.caption, table.keyWidth);
    // A table with height 120 keeps exactly that and gets stretch 0; one with height 0 gets
    // stretch 1 and shares the remaining room.
    if (table.height > 0) grid->setFixedHeight(table.height);
    column->addWidget(grid, table.height > 0 ? 0 : 1);
  }
  for (const PageControlSpec& inner : pageSpec.controls)
    column->addWidget(BuildPageControl(inner), 1);
  // With a first table of fixed height and no inner tabs, the stretch takes up the spare room
  // below, so the grids stay at the top.
  if (pageSpec.controls.empty() && !pageSpec.table.empty() && pageSpec.table.front().height > 0)
    column->addStretch(1);
  if (bars_.size() != barsBefore) ShowItems();  // a new bar says where its list stands
}

namespace {

// Searches the page's own tables first, then every page of its inner tab controls, to any depth.
bool HoldsTable(const PageSpec& page, const std::string& table) {
  for (const TableSpec& t : page.table)
    if (t.name == table) return true;
  for (const PageControlSpec& control : page.controls)
    for (const PageSpec& inner : control.pages)
      if (HoldsTable(inner, table)) return true;
  return false;
}

}  // namespace

FieldGrid* EditorWindow::Grid(const std::string& table) {
  // Each round builds the page that holds the table, or the page that holds the tabs that do.
  for (;;) {
    if (auto* grid = findChild<FieldGrid*>(QString::fromStdString(table))) return grid;
    // HoldsTable looks into nested tabs too, so an outer page matches for a table two levels down.
    // Building it puts its inner pages into unbuilt_, where a later round finds the next holder.
    // When no waiting page holds the table, the answer is null.
    const auto holder = std::find_if(unbuilt_.begin(), unbuilt_.end(),
                                     [&](const auto& p) { return HoldsTable(*p.second.page, table); });
    if (holder == unbuilt_.end()) return nullptr;
    BuildPage(holder->first);
  }
}

void EditorWindow::BuildHiddenPages() {
  while (!unbuilt_.empty()) BuildPage(unbuilt_.begin()->first);
}

QPushButton* EditorWindow::AddButton(QWidget* bar, const char* name, const QString& caption,
                               void (EditorWindow::*handler)(), const QKeySequence& shortcut) {
  auto* button = new QPushButton(caption, bar);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  if (!shortcut.isEmpty()) {
    // On the window, not the button: it works from every page, the button's tab hidden or not.
    // Made once: the event tab is built again when the layout version changes.
    const QString keyName = QString::fromLatin1(name) + QStringLiteral("Atalho");
    if (findChild<QShortcut*>(keyName, Qt::FindDirectChildrenOnly) == nullptr) {
      auto* key = new QShortcut(shortcut, this);
      key->setObjectName(keyName);
      connect(key, &QShortcut::activated, this, handler);
    }
    // For the first button this reads "1.Novo (Ctrl+N)", with the key names as the platform writes
    // them.
    button->setToolTip(caption + QStringLiteral(" (") +
                       shortcut.toString(QKeySequence::NativeText) + QStringLiteral(")"));
  }
  button->setFixedSize(121, 25);
  QFont bold = button->font();
  bold.setBold(true);
  button->setFont(bold);
  connect(button, &QPushButton::clicked, this, handler);
  return button;
}

QWidget* EditorWindow::BuildEventTab() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet2");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Must come before the first AddGrid, which looks up each table's help in helps_. It follows
  // edition_, so the help matches the layout being edited.
  helps_ = HelpOfRows(editions_[edition_]);
  commands_.SetRowHelps(helps_);
  const TableSpec& strip = spec_.strip;
  // The strip has no caption of its own: its first row's label serves as the accessible name, or
  // the table name when it has no rows.
  FieldGrid* id = AddGrid(strip.name, strip.rows.empty() ? strip.name : strip.rows.front().first,
                          strip.keyWidth);
  id->setFixedHeight(strip.height);
  column->addWidget(id);
  // Deep forms need more height than the window's 640 pixels: scroll rather than squeeze.
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName("EventPagesScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(BuildPageControl(spec_.pages));
  column->addWidget(scroll, 1);
  // What the row being edited holds: its meaning, format and codes, from the layout.
  hint_ = new QLabel(page);
  hint_->setObjectName("LinhaAjuda");
  hint_->setWordWrap(true);
  hint_->setContentsMargins(8, 4, 8, 4);
  hint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Room for two lines of text plus the 8 pixels of top and bottom margin (4 + 4), so short help
  // texts do not change the label's height.
  hint_->setMinimumHeight(hint_->fontMetrics().height() * 2 + 8);
  hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  hint_->setText(kHintPlaceholder);
  column->addWidget(hint_);

  auto* panel4 = new QWidget(page);
  panel4->setObjectName("Panel4");
  panel4->setFixedHeight(54);
  auto* bar = new QHBoxLayout(panel4);
  bar->setContentsMargins(8, 0, 8, 0);
  bar->setSpacing(8);
  bar->addWidget(AddButton(panel4, "Button10", QStringLiteral("1.Novo"), &EditorWindow::NovoClick,
                           QKeySequence(Qt::CTRL | Qt::Key_N)));
  bar->addWidget(AddButton(panel4, "Button12", QStringLiteral("Abrir"), &EditorWindow::AbrirClick,
                           QKeySequence(Qt::CTRL | Qt::Key_O)));
  bar->addWidget(AddButton(panel4, "Button11", QStringLiteral("2.Salvar"), &EditorWindow::SalvarClick,
                           QKeySequence(Qt::CTRL | Qt::Key_S)));
  bar->addWidget(AddButton(panel4, "ButtonValidar", QStringLiteral("Validar"),
                           &EditorWindow::ValidarClick, QKeySequence(Qt::Key_F7)));
  bar->addWidget(
      AddButton(panel4, "ButtonAssinar", QStringLiteral("Assinar"), &EditorWindow::AssinarClick));
  // The gap before "Limpar Campos" gives way when the window is narrow.
  bar->addSpacerItem(new QSpacerItem(121, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
  bar->addWidget(
      AddButton(panel4, "Button14", QStringLiteral("Limpar Campos"), &EditorWindow::LimparCamposClick));
  if (form_->Carrega())
    bar->addWidget(
        AddButton(panel4, "ButtonCarregar", QStringLiteral("Carregar"), &EditorWindow::CarregarClick));
  auto* gerarId = AddButton(panel4, "ButtonGerarId", QStringLiteral("Gerar Id"), &EditorWindow::GerarIdClick);
  gerarId->setToolTip(QStringLiteral("Preenche o Id do evento na forma do leiaute (ID e 18 dígitos)"));
  bar->addWidget(gerarId);
  bar->addStretch(1);
  // The layout version being edited, and the choice of another.
  auto* layoutLabel = new QLabel(QStringLiteral("Leiaute:"), panel4);
  layoutLabel->setObjectName("LabelLeiaute");
  bar->addWidget(layoutLabel);
  layoutBox_ = new QComboBox(panel4);
  layoutBox_->setObjectName("ComboLeiaute");
  layoutBox_->setAccessibleName(QStringLiteral("Leiaute"));
  for (const LayoutEdition& edition : editions_)
    layoutBox_->addItem(QString::fromStdString(EditionLabel(form_->EventElement(), edition.version)),
                        QString::fromStdString(edition.version));
  // Set before the signal is connected below; otherwise filling the box and choosing the current
  // edition would call ChooseLayout while the tab is still being built.
  layoutBox_->setCurrentIndex(static_cast<int>(edition_));
  layoutBox_->setEnabled(editions_.size() > 1);
  layoutBox_->setToolTip(
      QStringLiteral("A versão do leiaute do e-Financeira que o formulário edita"));
  layoutLabel->setBuddy(layoutBox_);
  connect(layoutBox_, &QComboBox::currentIndexChanged, this, &EditorWindow::ChooseLayout);
  bar->addWidget(layoutBox_);
  column->addWidget(panel4);
  return page;
}

void EditorWindow::Run(void (EditorCommands::*command)()) {
  // Text in an open cell editor is not in its table yet, and the command would work without it.
  // This comes before the undo stack is cleared, so that an entry made by the commit goes too.
  for (FieldGrid* grid : grids_) grid->CommitPendingEdit();
  undo_->clear();  // a command may clean, read or replace the tables
  (commands_.*command)();
  ShowItems();
  UpdateTitle();
}

void EditorWindow::UpdateTitle() {
  // The parts follow in a fixed order: caption, edition if not in production, file name without
  // its folder, and " *" for unsaved changes. An unsaved /tmp/a.xml in the production edition
  // gives the caption followed by " — a.xml *".
  QString title = QString::fromStdString(spec_.windowCaption);
  // An edition other than the one in production says so where it is always seen.
  if (const layouts::Edition* edition =
          layouts::FindEdition(form_->EventElement(), editions_[edition_].version);
      edition != nullptr && edition->state != layouts::EditionState::k_producao)
    title += QStringLiteral(" — leiaute %1 (%2)")
                 .arg(QString::fromStdString(editions_[edition_].version),
                      QString::fromUtf8(layouts::StateText(edition->state).data(),
                                        static_cast<int>(layouts::StateText(edition->state).size())));
  const std::string& file = commands_.CurrentFile();
  if (!file.empty())
    title += QStringLiteral(" — ") + QFileInfo(QString::fromStdString(file)).fileName();
  if (commands_.Unsaved()) title += QStringLiteral(" *");
  setWindowTitle(title);
}

void EditorWindow::NovoClick() {
  Run(&EditorCommands::Novo);
}
void EditorWindow::AbrirClick() {
  Run(&EditorCommands::Abrir);
}
void EditorWindow::SalvarClick() {
  // Run returns nothing, so the outcome is read from the state it leaves: the profile is
  // remembered only if there is a document and it has no unsaved changes.
  Run(&EditorCommands::Salvar);
  // A file saved is what the filer means: its identification is offered in every editor.
  if (form_->Document() != nullptr && !commands_.DocumentUnsaved()) RememberProfile(commands_.Profile());
}
namespace {
// "Limpar Campos" taken back and done again: every value of the tables it cleared.
class ClearedTables : public QUndoCommand {
 public:
  using Values = std::vector<std::pair<TFieldTable*, std::vector<std::string>>>;
  ClearedTables(Values before, Values after, std::function<void()> shown)
      : QUndoCommand(QStringLiteral("Limpar Campos")),
        before_(std::move(before)),
        after_(std::move(after)),
        shown_(std::move(shown)) {}
  void undo() override { Put(before_); }
  void redo() override {
    // QUndoStack::push calls redo at once, when the tables are already cleared and `after_`
    // already taken, so the first call only lowers the flag.
    if (first_) {  // the command itself did it
      first_ = false;
      return;
    }
    Put(after_);
  }
  // The snapshot keeps pointers to the tables, so an entry is valid only as long as they are. Run
  // clears the undo stack before every command, and no entry outlives a command that replaces
  // them.
  static Values Take(FieldTables& tables) {
    Values values;
    for (auto& [name, table] : tables.All()) {
      std::vector<std::string> row;
      for (int r = 0; r < table.RowCount(); ++r) row.push_back(table.ValueAt(r));
      values.emplace_back(&table, std::move(row));
    }
    return values;
  }

 private:
  void Put(const Values& values) {
    // Stops at the shorter of the two lengths: five saved values for a table that now has three
    // rows set just those three.
    for (const auto& [table, rows] : values)
      for (int r = 0; r < table->RowCount() && r < static_cast<int>(rows.size()); ++r)
        table->SetValueAt(r, rows[static_cast<std::size_t>(r)]);
    // Called once after all tables are filled, so the grids and the title are refreshed from the
    // finished state.
    shown_();
  }
  Values before_, after_;
  std::function<void()> shown_;
  bool first_ = true;
};
}  // namespace

void EditorWindow::LimparCamposClick() {
  // Run commits as well, but the snapshot on the next line is taken before that and must already
  // hold what is in an open editor.
  for (FieldGrid* grid : grids_) grid->CommitPendingEdit();
  auto before = ClearedTables::Take(tables_);
  // Run empties the undo stack, so the entry can only be pushed afterwards. Earlier edits can no
  // longer be undone; this command can.
  Run(&EditorCommands::LimparCampos);
  // The only command that can be taken back: it replaces what was typed, and reads no file.
  undo_->push(new ClearedTables(std::move(before), ClearedTables::Take(tables_), [this] {
    for (FieldGrid* grid : grids_) grid->Model().Refresh();
    UpdateTitle();
  }));
}
void EditorWindow::CarregarClick() {
  Run(&EditorCommands::Carregar);
}
void EditorWindow::GerarIdClick() {
  Run(&EditorCommands::GerarId);
}
void EditorWindow::ValidarClick() {
  Run(&EditorCommands::Validar);
}

void EditorWindow::AssinarClick() {
  Run(&EditorCommands::Assinar);
}

void EditorWindow::EscolherEsquemasClick() {
  // The dialog starts at the folder in use, or with an empty path when there is none. No answer
  // leaves both the package and the stored setting as they were.
  const auto folder = dialogs_->Folder(this, package_ ? package_->Folder() : std::string());
  if (!folder) return;
  // The constructor reads this key, so the next window starts with the same folder.
  QSettings().setValue(kSchemaFolderKey, QString::fromStdString(*folder));
  UseSchemaFolder(*folder);
}

void EditorWindow::UseSchemaFolder(const std::string& folder) {
  // commands_ gets a plain pointer while the window owns the package. Whenever package_ is
  // replaced, the new pointer must be handed over before any command runs.
  package_ = std::make_unique<validation::SchemaPackage>(folder);
  commands_.SetSchemaPackage(package_.get());
  schemaLabel_->setText(QStringLiteral("Pacote de esquemas: ") + QString::fromStdString(folder));
}

void EditorWindow::OpenFile(const std::string& path) {
  // Set only while the command runs and cleared afterwards, so that a later click on "Abrir" does
  // not find this path again.
  pendingOpen_ = path;
  Run(&EditorCommands::Abrir);
  pendingOpen_.reset();
}

void EditorWindow::dragEnterEvent(QDragEnterEvent* event) {
  const auto urls = event->mimeData()->urls();
  // Qt sends the drop only to a widget that accepted the drag. Only the first URL is looked at,
  // here and in dropEvent; the others are ignored.
  if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void EditorWindow::dropEvent(QDropEvent* event) {
  const auto urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  OpenFile(urls.front().toLocalFile().toStdString());
}

bool InstallPortugueseTranslations(QCoreApplication& app) {
  // installTranslator does not take ownership; the application as parent deletes the translator in
  // the end. When the file cannot be loaded it is deleted here, and Qt's own texts stay as they
  // are.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_pt_BR"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

void EditorWindow::ShowPage(int index) {
  pageControl25_->setCurrentIndex(index);
}

void EditorWindow::ShowFile(const std::string& path) {
  preview_->ShowFile(QString::fromStdString(path));
}

void EditorWindow::UseLedger(const filing::Ledger& ledger) {
  // Changes helps_ itself before touching the grids. Those already built get the new help in the
  // loop, and pages built later get it from helps_ through AddGrid.
  OfferReceipts(helps_, ledger);
  for (FieldGrid* grid : grids_)
    if (const auto help = helps_.find(grid->objectName().toStdString()); help != helps_.end())
      grid->Model().SetHelp(help->second);
}

void EditorWindow::AppendLog(const std::string& line) {
  memo1_->appendPlainText(QString::fromStdString(line));
  // appendPlainText follows the text only if the view was already at the bottom; this shows the
  // new line even after the user has scrolled up.
  memo1_->verticalScrollBar()->setValue(memo1_->verticalScrollBar()->maximum());
}

}  // namespace efin
