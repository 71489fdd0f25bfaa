/*
 * Builds and runs the main window of an event editor: a tab with the saved file, findings and log,
 * a tab with the event's grids and buttons, and a tab of plain text. The window is also the view
 * its EditorCommands call back for file names, questions, findings and log lines. A button goes
 * through Run, which commits open editors, empties the undo stack, runs the command and then shows
 * the tables and title again. Grids find their tables by object name, and ShowItems points them at
 * the items now current. Choosing another layout version replaces spec, form and tables and builds
 * the event tab anew.
 */
#include "Unit1.h"

#include "editions.h"

#include "field_grid.h"
#include "plain_words.h"
#include "pictures.h"
#include "preview.h"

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

// The platform's own file dialogs.
class QtFileDialogs : public IFileDialogs {
 public:
  // Returns the chosen path, or nothing when the user cancels; an empty `folder` means none is
  // remembered yet.
  std::optional<std::string> Save(QWidget* parent, const std::string& proposedName,
                                  const std::string& folder) override {
    QFileDialog dialog(parent, QStringLiteral("Salvar"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without an ending gets ".xml", so "evento" comes back as "evento.xml".
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    dialog.setNameFilters(
        {QStringLiteral("Arquivos XML (*.xml)"), QStringLiteral("Todos os arquivos (*)")});
    // A file that exists is replaced only once the user says so (the dialog's usual question).
    // The drive root of the original has no counterpart here unless the platform has drives.
    QString start = QString::fromStdString(folder);
    if (start.isEmpty())
      start = QDir(QStringLiteral("c:/")).exists() ? QStringLiteral("c:/") : QDir::homePath();
    dialog.setDirectory(start);
    dialog.selectFile(QString::fromStdString(proposedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
  }

  std::optional<std::string> Open(QWidget* parent, const std::string& folder) override {
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Abrir"),
        folder.empty() ? QDir::homePath() : QString::fromStdString(folder),
        QStringLiteral("Arquivos XML (*.xml);;Todos os arquivos (*)"));
    // Qt answers a cancelled dialog with an empty path; it becomes an empty optional here, so
    // callers have one test for "nothing chosen".
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  bool Confirm(QWidget* parent, const QString& title, const QString& question) override {
    // "No" is the default button, so pressing Enter without reading does not confirm. Callers
    // treat false as "leave everything as it is".
    return QMessageBox::question(parent, title, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  }
  void Warn(QWidget* parent, const QString& title, const QString& text) override {
    QMessageBox::warning(parent, title, text);
  }
  CloseAnswer AskDiscard(QWidget* parent) override {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Documento não salvo"),
                    QStringLiteral("Descartar o documento não salvo?"), QMessageBox::NoButton,
                    parent);
    QPushButton* save = box.addButton(QStringLiteral("Salvar"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("Descartar"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.exec();
    // The two buttons that act are compared by pointer. Whatever else ends the box, such as Escape
    // or closing it, counts as a cancel.
    if (box.clickedButton() == save) return CloseAnswer::kSave;
    if (box.clickedButton() == discard) return CloseAnswer::kDiscard;
    return CloseAnswer::kCancel;
  }

  StaleAnswer AskStaleTables(QWidget* parent) override {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Salvar"),
                    QStringLiteral("As tabelas mudaram depois de 1.Novo. Gerar o documento de novo "
                                   "antes de salvar?"),
                    QMessageBox::NoButton, parent);
    QPushButton* regenerate =
        box.addButton(QStringLiteral("Gerar e salvar"), QMessageBox::AcceptRole);
    QPushButton* built = box.addButton(QStringLiteral("Salvar o anterior"), QMessageBox::NoRole);
    box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // Enter builds the document again from the tables, so what is typed now is what gets saved
    // unless the user picks another button.
    box.setDefaultButton(regenerate);
    box.exec();
    if (box.clickedButton() == regenerate) return StaleAnswer::kRegenerate;
    if (box.clickedButton() == built) return StaleAnswer::kSaveBuilt;
    return StaleAnswer::kCancel;
  }

  std::optional<std::string> Folder(QWidget* parent, const std::string& current) override {
    const QString path = QFileDialog::getExistingDirectory(
        parent, QStringLiteral("Pasta do pacote de esquemas"),
        current.empty() ? QDir::homePath() : QString::fromStdString(current));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  std::optional<std::string> Certificate(QWidget* parent, const std::string& last) override {
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Certificado digital"),
        last.empty() ? QDir::homePath() : QString::fromStdString(last),
        QStringLiteral("Certificados A1 (*.pfx *.p12);;Todos os arquivos (*)"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  std::optional<std::string> Password(QWidget* parent) override {
    // `ok` separates a cancel from an empty password: Enter on an empty field returns an empty
    // string, a cancel returns no value.
    bool ok = false;
    QString typed = QInputDialog::getText(parent, QStringLiteral("Assinar"),
                                          QStringLiteral("Senha do certificado:"),
                                          QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    std::string password = typed.toStdString();
    // Overwrites the typed characters in this QString once the UTF-8 copy has been taken. The
    // order matters: blanking first would return blanks.
    typed.fill(QChar(' '));
    return password;
  }
};

constexpr const char* kSchemaFolderKey = "validacao/pastaEsquemas";
// The line under the tables while no row with help is selected.
const QString kHintPlaceholder =
    QStringLiteral("Selecione uma linha para ver o que ela recebe: significado, formato e valores.");
// The sizes of the file shown and of the findings, and the findings' column widths, as numbers
// ("400 160"): Qt's own saved states are not checked when restored, and a damaged one crashed.
constexpr const char* kDividerKey = "validacao/divisorTamanhos";
constexpr const char* kColumnsKey = "validacao/colunasLarguras";
constexpr const char* kFolderKey = "dialogos/ultimaPasta";
// Only the certificate's path is remembered, never its password.
constexpr const char* kCertificateKey = "assinatura/ultimoCertificado";

// A settings file is a file from outside: every stored value is checked before it is used, and
// one that cannot be used is left aside (its key named in `ignored`) for the default.
std::optional<QString> StoredText(const char* key, QStringList* ignored) {
  // A missing key is normal and is not reported. A value of another type, longer than 4096
  // characters or holding a NUL is refused and its key added to `ignored`, unless that is null.
  // Empty text counts as valid, so callers that need content test for it.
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
  // When StoredText refuses the value it has already noted the key, so this returns without naming
  // it a second time.
  const auto text = StoredText(key, &ignored);
  if (!text) return std::nullopt;
  QList<int> sizes;
  for (const QString& part : text->split(' ', Qt::SkipEmptyParts)) {
    bool ok = false;
    const int n = part.toInt(&ok);
    if (!ok || n < least || n > most) {
      // Emptying the list makes the count test below fail, so a bad number and a wrong count share
      // one report. With count 2, "400 x" ends with 0 sizes and is refused, as are "400" and "1 2
      // 3".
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

// The reverse of StoredSizes: 400 and 160 become "400 160", which that function reads back.
QString SizesText(const QList<int>& sizes) {
  QStringList parts;
  for (int n : sizes) parts.append(QString::number(n));
  return parts.join(' ');
}

// The label belongs to `parent`. Without a name it keeps an empty object name and cannot be looked
// up by it.
QLabel* MakeLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  if (name != nullptr) label->setObjectName(name);
  return label;
}

}  // namespace

namespace {
// The pattern without its time-zone letters and the blanks before them: the log shows local
// time without a zone. Quoted text is kept as it is.
QString WithoutTimeZone(const QString& pattern) {
  // "HH:mm:ss t" becomes "HH:mm:ss". A run such as "tttt" goes letter by letter, while in "HH 't'
  // mm" the quotes protect the t. A doubled quote flips `quoted` twice and so leaves it unchanged.
  QString out;
  bool quoted = false;
  for (QChar c : pattern) {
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

// Qt's counterpart of ComposeTimeStamp: QLocale does the formatting, so month and day names, if
// the pattern asks for them, come in that locale's language. Only the time pattern is stripped of
// its zone.
std::string LocaleTimeStamp(const QDateTime& at, const QLocale& locale, const QString& datePattern,
                            const QString& timePattern) {
  QString stamp = locale.toString(at.date(), datePattern);
  if (at.time() != QTime(0, 0, 0))
    stamp += ' ' + locale.toString(at.time(), WithoutTimeZone(timePattern));
  return stamp.toStdString();
}

// Takes the short date and the long time pattern from the locale. Long time patterns commonly end
// in a zone letter, which the overload above removes.
std::string LocaleTimeStamp(const QDateTime& at, const QLocale& locale) {
  return LocaleTimeStamp(at, locale, locale.dateFormat(QLocale::ShortFormat),
                         locale.timeFormat(QLocale::LongFormat));
}

std::string SystemTimeStamp::Now() const {
  return LocaleTimeStamp(QDateTime::currentDateTime(), QLocale::system());
}

namespace {
// One edition made of a form already built (a window of one version).
std::vector<LayoutEdition> SingleEdition(FormSpec spec, std::unique_ptr<IEventForm> form) {
  // The version is copied out before `form` is moved away on the next line. The form sits in a
  // shared pointer because the lambda holding it is copied into the vector, and a lambda that
  // captures a unique_ptr cannot be copied. The form can be handed out just once; a second call
  // would give null. One edition means no switch to another, so the constructor's call is the one
  // that takes it.
  const std::string version(form->Version());
  auto held = std::make_shared<std::unique_ptr<IEventForm>>(std::move(form));
  return {{version, [spec] { return spec; }, [held] { return std::move(*held); }}};
}

// An empty or unknown version gives index 0, so the window starts with the first edition instead
// of failing.
std::size_t EditionIndex(const std::vector<LayoutEdition>& editions, const std::string& version) {
  for (std::size_t i = 0; i < editions.size(); ++i)
    if (editions[i].version == version) return i;
  return 0;
}

// The settings key of the version last chosen in the editor of `event`.
QString LayoutKey(std::string_view event) {
  // The size is passed along because a string_view need not end in a NUL.
  return QStringLiteral("leiaute/") + QString::fromUtf8(event.data(), event.size());
}
}  // namespace

// The empty version selects index 0, the one edition there is, and the layout box is then
// disabled.
TForm1::TForm1(FormSpec spec, std::unique_ptr<IEventForm> form, WindowParts parts, QWidget* parent)
    : TForm1(SingleEdition(std::move(spec), std::move(form)), "", std::move(parts), parent) {}

// Members are initialized in the order of their declaration, and each of these reads earlier ones:
// spec_ and form_ need edition_, tables_ needs spec_, commands_ needs spec_, form_, tables_ and
// clock_. The declarations must keep that order. The edition list may not be empty, or at()
// throws. A part left null in `parts` is replaced by the platform's own.
TForm1::TForm1(std::vector<LayoutEdition> editions, const std::string& version, WindowParts parts,
               QWidget* parent)
    : QMainWindow(parent),
      editions_(std::move(editions)),
      edition_(EditionIndex(editions_, version)),
      spec_(editions_.at(edition_).spec()),
      form_(editions_[edition_].form()),
      tables_(spec_),
      dialogs_(parts.dialogs ? std::move(parts.dialogs) : std::make_unique<QtFileDialogs>()),
      clock_(parts.clock ? std::move(parts.clock) : std::make_unique<SystemTimeStamp>()),
      commands_(spec_, *form_, tables_, *this, *clock_),
      preview_(parts.preview != nullptr ? parts.preview : new WebPreview) {
  setObjectName("Form1");
  setWindowTitle(QString::fromStdString(spec_.windowCaption));
  // Ctrl+Z and Ctrl+Y take back and redo value edits in the grids (an open editor keeps its own).
  undo_ = new QUndoStack(this);
  // The title's "*" follows every edit of a value, and its undoing.
  connect(undo_, &QUndoStack::indexChanged, this, [this] { UpdateTitle(); });
  QAction* undo = undo_->createUndoAction(this, QStringLiteral("Desfazer"));
  undo->setShortcut(QKeySequence::Undo);
  // A shortcut works only for an action that has been added to a widget; adding it to the window
  // makes it answer from its pages.
  addAction(undo);
  QAction* redo = undo_->createRedoAction(this, QStringLiteral("Refazer"));
  QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
  // Where the platform's redo key is another, such as Ctrl+Shift+Z, Ctrl+Y is put in front and the
  // platform's keys stay valid. Where it is already among them it is not added twice.
  if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
    redoKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Y));
  redo->setShortcuts(redoKeys);
  addAction(redo);
  pageControl25_ = new QTabWidget(this);
  pageControl25_->setObjectName("PageControl25");
  // The information page comes first since it creates the log, the findings list and the schema
  // label that later steps write to. The event tab must have index 1: GoToRow and ChangeEdition
  // use that number.
  pageControl25_->addTab(BuildInformationPage(), QStringLiteral("Informações"));
  pageControl25_->addTab(BuildEventTab(), QString::fromStdString(spec_.eventTabCaption));
  pageControl25_->addTab(BuildBuyPage(), QStringLiteral("Como Comprar?"));
  pageControl25_->setCurrentIndex(1);
  setCentralWidget(pageControl25_);
  // Grids and item bars are built without knowing the current items; this sets their tables,
  // counts and enabled buttons.
  ShowItems();
  setAcceptDrops(true);
  resize(1002, 640);
  // A stored folder is used only if it still exists; one that was deleted or renamed is reported
  // with the other ignored settings. This follows the building of the pages because
  // UseSchemaFolder writes to the schema label.
  const auto folder = StoredText(kSchemaFolderKey, &ignoredSettings_);
  if (folder && !folder->isEmpty()) {
    if (QFileInfo(*folder).isDir())
      UseSchemaFolder(folder->toStdString());
    else
      ignoredSettings_.append(QString::fromLatin1(kSchemaFolderKey));
  }
  // These two calls drop their result: they are made for the report alone. The later reads, when a
  // dialog opens, pass null and say nothing about a value that cannot be used.
  StoredText(kFolderKey, &ignoredSettings_);
  StoredText(kCertificateKey, &ignoredSettings_);
  // Checks only that the stored version is among the editions offered; changing to it is done by
  // UseRememberedLayout.
  if (const auto layout = StoredText(LayoutKey(form_->EventElement()).toLatin1().constData(),
                                     &ignoredSettings_)) {
    bool known = false;
    for (const LayoutEdition& e : editions_) known = known || e.version == layout->toStdString();
    if (!known) ignoredSettings_.append(LayoutKey(form_->EventElement()));
  }
  // Comes last so that one log line can name what the page builders and the checks above have
  // collected.
  if (!ignoredSettings_.isEmpty())
    commands_.Note("Preferências guardadas que não puderam ser usadas foram ignoradas (usados os "
                   "valores padrão): " +
                   ignoredSettings_.join(QStringLiteral(", ")).toStdString());
}

TForm1::~TForm1() {
  // The pages go while the tables they show still exist: closing the window hides them, and a
  // grid with an editor open reads its table then.
  undo_->clear();
  // These are plain pointers to widgets about to be deleted, so they are dropped first.
  grids_.clear();
  // The HelpShown handler tests hint_ for null, so a grid that reports help while it is being
  // destroyed writes to no deleted label.
  hint_ = nullptr;
  // takeCentralWidget hands over ownership, and the delete happens now. Left to QMainWindow, the
  // pages would outlive tables_, since members are destroyed before the base class.
  delete takeCentralWidget();
}

// Besides returning the page, it sets findings_, memo1_ and schemaLabel_, which ShowFindings,
// AppendLog and UseSchemaFolder use without a null test.
QWidget* TForm1::BuildInformationPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet1");
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* panel3 = new QWidget(page);
  panel3->setObjectName("Panel3");
  auto* column = new QVBoxLayout(panel3);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The file shown above, the findings below; the user sizes them (remembered).
  auto* divider = new QSplitter(Qt::Vertical, panel3);
  divider->setObjectName("DivisorAchados");
  divider->setChildrenCollapsible(false);
  // From here on the splitter owns the preview, whether it was passed in or made by the
  // constructor.
  preview_->setParent(divider);
  preview_->setObjectName("BrowserHost");
  divider->addWidget(preview_);
  column->addWidget(divider, 1);

  findings_ = new QTreeWidget(divider);
  findings_->setObjectName("ListaValidacao");
  findings_->setAccessibleName(QStringLiteral("Resultado da validação"));
  findings_->setColumnCount(3);
  findings_->setHeaderLabels(
      {QStringLiteral("Severidade"), QStringLiteral("Onde"), QStringLiteral("Mensagem")});
  findings_->setRootIsDecorated(false);
  findings_->setSortingEnabled(true);
  findings_->setMinimumHeight(60);
  findings_->header()->resizeSection(0, 92);
  findings_->header()->resizeSection(1, 300);
  findings_->hide();  // shown by the first "Validar"
  // A double click leads from a finding to the grid row it speaks of.
  connect(findings_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { GoToFinding(item); });
  divider->addWidget(findings_);
  // Extra height goes to the file shown; the findings keep the height the user gave them.
  divider->setStretchFactor(0, 1);
  divider->setStretchFactor(1, 0);
  // Stored sizes count only as exactly two numbers from 0 to 100000; otherwise 400 and 160 are
  // used.
  divider->setSizes(StoredSizes(kDividerKey, 2, 0, 100000, ignoredSettings_).value_or(QList<int>{400, 160}));
  // Two widths are kept for three columns, as the last one takes the remaining room. The lower
  // limit of 20 keeps a stored width from making a column too thin to grab.
  if (const auto widths = StoredSizes(kColumnsKey, 2, 20, 5000, ignoredSettings_)) {
    findings_->header()->resizeSection(0, (*widths)[0]);
    findings_->header()->resizeSection(1, (*widths)[1]);
  }
  connect(divider, &QSplitter::splitterMoved, this,
          [divider] { QSettings().setValue(kDividerKey, SizesText(divider->sizes())); });
  // Connected after the stored widths are set, so restoring them does not write them back. From
  // then on each change of a column's width is saved at once.
  connect(findings_->header(), &QHeaderView::sectionResized, this, [this] {
    QSettings().setValue(kColumnsKey, SizesText({findings_->header()->sectionSize(0),
                                                 findings_->header()->sectionSize(1)}));
  });

  memo1_ = new QPlainTextEdit(panel3);
  memo1_->setObjectName("Memo1");
  memo1_->setAccessibleName(QStringLiteral("Log"));
  memo1_->setFixedHeight(93);
  memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  column->addWidget(memo1_);
  row->addWidget(panel3, 1);

  auto* panel2 = new QFrame(page);
  panel2->setObjectName("Panel2");
  panel2->setFixedWidth(248);
  // A plain frame does not paint its own background; without this the white of the palette below
  // would not show.
  panel2->setAutoFillBackground(true);
  QPalette white = panel2->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  panel2->setPalette(white);
  auto* side = new QVBoxLayout(panel2);
  side->setContentsMargins(12, 8, 12, 12);
  side->addWidget(
      MakeLabel(QStringLiteral("Conforme Manual versao 1.02 - Abril de 2016"), panel2, "Label1"));
  auto* title = MakeLabel(QStringLiteral("e-Financeira"), panel2, "Label2");
  QFont big = title->font();
  big.setPointSize(22);
  big.setBold(true);
  title->setFont(big);
  title->setStyleSheet(QStringLiteral("color: #1f4e8c;"));
  side->addWidget(title);
  side->addWidget(MakeLabel(QStringLiteral("http://sped.rfb.gov.br"), panel2, "Label3"));
  auto* image1 = new QLabel(panel2);
  image1->setObjectName("Image1");
  image1->setPixmap(DrawDocumentPicture(96));
  image1->setAlignment(Qt::AlignCenter);
  side->addWidget(image1);
  auto* image3 = new QLabel(panel2);
  image3->setObjectName("Image3");
  image3->setPixmap(DrawBadgePicture(72));
  image3->setAlignment(Qt::AlignCenter);
  side->addWidget(image3);
  side->addWidget(MakeLabel(
      QStringLiteral("Preencha as tabelas do evento, clique em \"1.Novo\" para gerar o "
                     "documento e em \"2.Salvar\" para gravar o arquivo XML. O arquivo salvo "
                     "aparece ao lado; o log registra cada comando."),
      panel2, "Label8"));
  // Pushes the schema label and its button to the bottom of the panel.
  side->addStretch(1);
  schemaLabel_ = MakeLabel(QStringLiteral("Pacote de esquemas: nenhum"), panel2, "LabelEsquemas");
  side->addWidget(schemaLabel_);
  auto* choose = new QPushButton(QStringLiteral("Pasta de esquemas..."), panel2);
  choose->setObjectName("ButtonEsquemas");
  choose->setAccessibleName(QStringLiteral("Escolher a pasta do pacote de esquemas"));
  connect(choose, &QPushButton::clicked, this, &TForm1::EscolherEsquemasClick);
  side->addWidget(choose);
  row->addWidget(panel2);
  return page;
}

FieldGrid* TForm1::AddGrid(const std::string& tableName, const std::string& accessibleName,
                           int keyWidth) {
  // Made without a parent; the layout it is added to gives it one. Its object name, set next, is
  // the table's name and the only link between the two: ShowItems, GoToRow and the paste handler
  // look tables up by it, so it must not be changed.
  auto* grid = new FieldGrid(tables_.Shown(tableName), keyWidth, nullptr);
  grid->setObjectName(QString::fromStdString(tableName));
  grid->setAccessibleName(QString::fromStdString(accessibleName));
  // helps_ must be filled before any grid is made, which BuildEventTab does at its start. A table
  // without help entries simply gets none.
  if (const auto help = helps_.find(tableName); help != helps_.end())
    grid->Model().SetHelp(help->second);
  // All grids share one stack, so Ctrl+Z takes back the latest edit whichever grid it was made in.
  grid->Model().SetUndoStack(undo_);
  connect(grid, &FieldGrid::HelpShown, this, [this](const QString& text) {
    // Grids exist before the hint label is built and can still send this while the tab is taken
    // down, hence the null test. An empty text brings the placeholder back.
    if (hint_ != nullptr) hint_->setText(text.isEmpty() ? kHintPlaceholder : text);
  });
  grids_.push_back(grid);
  // Ctrl+V on the grid of a list page pastes a spreadsheet's block as items of that list.
  connect(grid, &FieldGrid::PasteRequested, this, [this, grid] {
    const int list = tables_.ListOfTable(grid->objectName().toStdString());
    // A negative number means the table belongs to no list; pasting a block as items then does
    // nothing here.
    if (list >= 0) ActOnItems(list, &TForm1::PasteItems);
  });
  return grid;
}

// Builds one set of tabs and calls itself for the sets nested in a page, to whatever depth the
// spec has. From top to bottom a page holds the item bar if it is a list, its tables, then the
// inner tabs. The returned widget has no parent; the caller places it.
QTabWidget* TForm1::BuildPageControl(const PageControlSpec& spec) {
  auto* control = new QTabWidget;
  control->setObjectName(QString::fromStdString(spec.name));
  for (const PageSpec& pageSpec : spec.pages) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (pageSpec.list) column->addWidget(BuildItemBar(tables_.ListId(spec.name, pageSpec.caption)));
    for (const TableSpec& table : pageSpec.table) {
      FieldGrid* grid = AddGrid(table.name, pageSpec.caption, table.keyWidth);
      // A height above 0 is fixed and gets no stretch; a table with height 0 shares the room left
      // over.
      if (table.height > 0) grid->setFixedHeight(table.height);
      column->addWidget(grid, table.height > 0 ? 0 : 1);
    }
    for (const PageControlSpec& inner : pageSpec.controls)
      column->addWidget(BuildPageControl(inner), 1);
    // With fixed tables and nothing below them, an empty stretch keeps them at the top instead of
    // spread over the page. The first table's height decides.
    if (pageSpec.controls.empty() && !pageSpec.table.empty() && pageSpec.table.front().height > 0)
      column->addStretch(1);
    control->addTab(page, QString::fromStdString(pageSpec.caption));
  }
  // Only the page in front asks for room, so a page that fits the window shows no scroll bar
  // however deep its hidden neighbours are.
  auto onlyCurrentCounts = [control](int current) {
    for (int i = 0; i < control->count(); ++i) {
      const auto policy = i == current ? QSizePolicy::Preferred : QSizePolicy::Ignored;
      control->widget(i)->setSizePolicy(policy, policy);
    }
    // Tells the surrounding scroll area to measure again now that another page sets the size.
    control->updateGeometry();
  };
  connect(control, &QTabWidget::currentChanged, control, onlyCurrentCounts);
  control->setCurrentIndex(spec.current);
  // Called directly because currentChanged is not sent when the index is already the wanted one,
  // as with 0 after the first tab was added.
  onlyCurrentCounts(spec.current);
  return control;
}

// Connects one handler to both the button and, when a key is given, a window-wide shortcut, so
// both take the same path.
QPushButton* TForm1::AddButton(QWidget* bar, const char* name, const QString& caption,
                               void (TForm1::*handler)(), const QKeySequence& shortcut) {
  auto* button = new QPushButton(caption, bar);
  button->setObjectName(name);
  button->setAccessibleName(caption);
  if (!shortcut.isEmpty()) {
    // On the window, not the button: it works from every page, the button's tab hidden or not.
    // Made once: the event tab is built again when the layout version changes.
    const QString keyName = QString::fromLatin1(name) + QStringLiteral("Atalho");
    // The name marks a shortcut that is already there. A second one with the same key would make
    // the key ambiguous, and Qt would then activate neither.
    if (findChild<QShortcut*>(keyName, Qt::FindDirectChildrenOnly) == nullptr) {
      auto* key = new QShortcut(shortcut, this);
      key->setObjectName(keyName);
      connect(key, &QShortcut::activated, this, handler);
    }
    // The tip shows the key as the platform writes it, for example "1.Novo (Ctrl+N)".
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

// Reads edition_, spec_, form_ and tables_, so these must already describe the wanted version when
// it is called. It runs once at the start and again for every change of version, and each time
// sets hint_ and layoutBox_ and adds to grids_ and bars_.
QWidget* TForm1::BuildEventTab() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet2");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Comes before the first AddGrid, which copies each table's help into its grid's model.
  helps_ = HelpOfRows(editions_[edition_]);
  commands_.SetRowHelps(helps_);
  const TableSpec& strip = spec_.strip;
  // The strip has no caption of its own, so the label of its first row serves as the accessible
  // name, or the table's name if it has no rows.
  FieldGrid* id = AddGrid(strip.name, strip.rows.empty() ? strip.name : strip.rows.front().first,
                          strip.keyWidth);
  id->setFixedHeight(strip.height);
  column->addWidget(id);
  // Deep forms need more height than the window's 640 pixels: scroll rather than squeeze.
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName("EventPagesScroll");
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the pages grow with the window; the vertical bar appears only when they need more height
  // than there is.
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
  // Room for two lines of text plus the margins of 4 above and 4 below, so going from a short hint
  // to a two-line one does not move the grids.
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
  bar->addWidget(AddButton(panel4, "Button10", QStringLiteral("1.Novo"), &TForm1::Button10Click,
                           QKeySequence(Qt::CTRL | Qt::Key_N)));
  bar->addWidget(AddButton(panel4, "Button12", QStringLiteral("Abrir"), &TForm1::Button12Click,
                           QKeySequence(Qt::CTRL | Qt::Key_O)));
  // Also the way closeEvent and ChooseLayout save: they call the same handler.
  bar->addWidget(AddButton(panel4, "Button11", QStringLiteral("2.Salvar"), &TForm1::Button2Click,
                           QKeySequence(Qt::CTRL | Qt::Key_S)));
  bar->addWidget(AddButton(panel4, "ButtonValidar", QStringLiteral("Validar"),
                           &TForm1::ValidarClick, QKeySequence(Qt::Key_F7)));
  bar->addWidget(
      AddButton(panel4, "ButtonAssinar", QStringLiteral("Assinar"), &TForm1::AssinarClick));
  // The gap before "Limpar Campos" gives way when the window is narrow.
  bar->addSpacerItem(new QSpacerItem(121, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
  bar->addWidget(
      AddButton(panel4, "Button14", QStringLiteral("Limpar Campos"), &TForm1::Button5Click));
  // Only forms that say they support it get this button, so the bar can differ between versions.
  if (form_->Carrega())
    bar->addWidget(
        AddButton(panel4, "ButtonCarregar", QStringLiteral("Carregar"), &TForm1::CarregarClick));
  auto* gerarId = AddButton(panel4, "ButtonGerarId", QStringLiteral("Gerar Id"), &TForm1::GerarIdClick);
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
  // Items are added in the order of editions_, so an index in the box is an index in editions_;
  // ChooseLayout depends on that.
  for (const LayoutEdition& edition : editions_)
    layoutBox_->addItem(QString::fromStdString(EditionLabel(form_->EventElement(), edition.version)),
                        QString::fromStdString(edition.version));
  layoutBox_->setCurrentIndex(static_cast<int>(edition_));
  layoutBox_->setEnabled(editions_.size() > 1);
  layoutBox_->setToolTip(
      QStringLiteral("A versão do leiaute do e-Financeira que o formulário edita"));
  layoutLabel->setBuddy(layoutBox_);
  // Connected after filling and selecting. Adding the first item makes index 0 current, and with
  // edition 1 in use an earlier connection would take that for a choice and start a change of
  // version while the tab is being built.
  connect(layoutBox_, &QComboBox::currentIndexChanged, this, &TForm1::ChooseLayout);
  bar->addWidget(layoutBox_);
  column->addWidget(panel4);
  return page;
}

QWidget* TForm1::BuildBuyPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet3");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  auto* title = MakeLabel(QStringLiteral("Como Comprar?"), page);
  QFont big = title->font();
  big.setPointSize(16);
  big.setBold(true);
  title->setFont(big);
  column->addWidget(title);
  column->addWidget(MakeLabel(
      QStringLiteral("Esta é uma demonstração dos editores de eventos da e-Financeira, um "
                     "para cada evento do semestre. Cada editor gera o arquivo XML do seu "
                     "evento no leiaute escolhido, valida-o (\"Validar\") e o assina com o "
                     "certificado A1 da instituição (\"Assinar\"); o arquivo assinado fica "
                     "pronto para ser transmitido pelo programa de sua escolha."),
      page));
  column->addWidget(MakeLabel(
      QStringLiteral("Para a versão completa, com a transmissão dos lotes, consulte o "
                     "responsável pelos sistemas fiscais da sua instituição."),
      page));
  column->addStretch(1);
  return page;
}

// The common path of the command buttons. Open editors are committed first, so that a value still
// being typed is in its table when the command reads it. Afterwards the grids are pointed at the
// tables again, as the command may have changed the items, and the title follows the new file and
// state.
void TForm1::Run(void (EditorCommands::*command)()) {
  for (FieldGrid* grid : grids_) grid->CommitPendingEdit();
  undo_->clear();  // a command may clean, read or replace the tables
  (commands_.*command)();
  ShowItems();
  UpdateTitle();
}

// Gives "caption — file.xml *": the file's name without its folder once there is one, and the star
// while something is unsaved.
void TForm1::UpdateTitle() {
  QString title = QString::fromStdString(spec_.windowCaption);
  const std::string& file = commands_.CurrentFile();
  if (!file.empty())
    title += QStringLiteral(" — ") + QFileInfo(QString::fromStdString(file)).fileName();
  if (commands_.Unsaved()) title += QStringLiteral(" *");
  setWindowTitle(title);
}

// Called by the commands in the middle of signing; false stops at the user's wish.
bool TForm1::ConfirmSignWithErrors(int errors) {
  return dialogs_->Confirm(
      this, QStringLiteral("Assinar"),
      QStringLiteral("O documento tem %1 erro(s). Assinar mesmo assim?").arg(errors));
}

void TForm1::ShowProblem(const std::string& text) {
  dialogs_->Warn(this, QString::fromStdString(spec_.nomeEvento), QString::fromStdString(text));
}

// Makes the bar for one list and records it in bars_. It shows no count and sets no button's
// state; ShowItems does both, so it must run before the bar is seen.
QWidget* TForm1::BuildItemBar(int list) {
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
  // The order is fixed: ShowItems enables the buttons by their position, 0 for the previous item
  // up to 5 for pasting. A button added or moved here has to be matched there.
  const struct {
    const char* name;
    QString text;
    QIcon icon;
    void (TForm1::*act)(int);
  } buttons[] = {
      {"ItemAnterior", QStringLiteral("Item anterior"), style()->standardIcon(QStyle::SP_ArrowLeft),
       &TForm1::PreviousItem},
      {"ProximoItem", QStringLiteral("Próximo item"), style()->standardIcon(QStyle::SP_ArrowRight),
       &TForm1::NextItem},
      {"AdicionarItem", QStringLiteral("Adicionar item"), QIcon(DrawSignIcon('+', 16)),
       &TForm1::AddItem},
      {"DuplicarItem", QStringLiteral("Duplicar item"),
       QIcon(DrawCopyIcon(16)), &TForm1::DuplicateItem},
      {"RemoverItem", QStringLiteral("Remover item"), QIcon(DrawSignIcon('-', 16)),
       &TForm1::RemoveItem},
      {"ColarItens", QStringLiteral("Colar itens"),
       style()->standardIcon(QStyle::SP_FileDialogContentsView), &TForm1::PasteItems},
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
    // `act` is copied into the handler, since the array it comes from is gone when this method
    // returns.
    connect(button, &QToolButton::clicked, this,
            [this, list, act = buttons[i].act] { ActOnItems(list, act); });
    row->addWidget(button);
    made.buttons[i] = button;
  }
  row->addStretch(1);
  // The copy shares the widgets, which belong to the tab; bars_ has to be emptied before the tab
  // is deleted.
  bars_.push_back(made);
  return bar;
}

// What Run is for commands, this is for changes of items: commit, forget the undo steps, act,
// show. Committing first puts a value still being typed into the item it was typed for, before
// another item comes into view.
void TForm1::ActOnItems(int list, void (TForm1::*act)(int)) {
  for (FieldGrid* grid : grids_) grid->CommitPendingEdit();
  undo_->clear();  // the edits were made in tables an item change may move
  (this->*act)(list);
  ShowItems();
}

void TForm1::PreviousItem(int list) {
  // Item numbers start at 0. The button is disabled at the first item, so the number asked for
  // here is at least 0.
  tables_.Show(list, tables_.Current(list) - 1);
}
void TForm1::NextItem(int list) {
  // Disabled at the last item, so with 3 items the highest number asked for is 2.
  tables_.Show(list, tables_.Current(list) + 1);
}
void TForm1::AddItem(int list) {
  tables_.Add(list);
}
void TForm1::DuplicateItem(int list) {
  tables_.Duplicate(list);
}
void TForm1::PasteItems(int list) {
  // The commands read the clipboard's text and turn it into items; the title is updated here
  // because ActOnItems does not do it.
  commands_.PasteItems(list, QGuiApplication::clipboard()->text().toStdString());
  UpdateTitle();
}
void TForm1::RemoveItem(int list) {
  // An item with values goes only when the user says so.
  bool hasValues = false;
  std::set<std::string> seen;
  // All() can give the same table name several times, while Shown() gives the one of the current
  // item. `seen` therefore lets each name through once, and the search stops at the first value
  // that is not empty.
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

// Brings grids and item bars in line with tables_. It must run after anything that adds, removes,
// replaces or selects items, since grids keep pointers to the tables they show. A list without
// items can give a grid a null table.
void TForm1::ShowItems() {
  for (FieldGrid* grid : grids_) grid->Show(tables_.Shown(grid->objectName().toStdString()));
  for (ItemBar& bar : bars_) {
    const int count = tables_.Count(bar.list);
    const int current = tables_.Current(bar.list);
    const int parent = tables_.ParentList(bar.list);
    // A list inside another needs a current item of the outer list to hold its items; a negative
    // parent means an outermost list, which can take items at any time.
    const bool hasPlace = parent < 0 || tables_.Current(parent) >= 0;
    bar.label->setText(count == 0 ? QStringLiteral("Nenhum item")
                                  : QStringLiteral("Item %1 de %2").arg(current + 1).arg(count));
    // With 3 items and the first one current (0), the label reads "Item 1 de 3", going back is off
    // and going on is on. With no items, current is below 0 and only adding and pasting can be on.
    bar.buttons[0]->setEnabled(current > 0);
    bar.buttons[1]->setEnabled(current >= 0 && current + 1 < count);
    bar.buttons[2]->setEnabled(hasPlace);
    bar.buttons[3]->setEnabled(current >= 0);
    bar.buttons[4]->setEnabled(count > 0);
    bar.buttons[5]->setEnabled(hasPlace);
  }
}

void TForm1::Button10Click() {
  Run(&EditorCommands::Novo);
}
void TForm1::Button12Click() {
  Run(&EditorCommands::Abrir);
}
// Runs for the "2.Salvar" button and Ctrl+S, and is called directly when the user answers a
// question with "Salvar".
void TForm1::Button2Click() {
  Run(&EditorCommands::Salvar);
}
namespace {
// "Limpar Campos" taken back and done again: every value of the tables it cleared.
class ClearedTables : public QUndoCommand {
 public:
  using Values = std::vector<std::pair<TFieldTable*, std::vector<std::string>>>;
  // Keeps pointers to tables, not names, so it is valid only while those tables stay where they
  // are. The window ensures this by emptying the undo stack before each command, item change or
  // change of version.
  ClearedTables(Values before, Values after, std::function<void()> shown)
      : QUndoCommand(QStringLiteral("Limpar Campos")),
        before_(std::move(before)),
        after_(std::move(after)),
        shown_(std::move(shown)) {}
  void undo() override { Put(before_); }
  // QUndoStack::push calls redo() at once. The tables are already cleared by then, so the first
  // call only lowers the flag; later calls put the cleared state back.
  void redo() override {
    if (first_) {  // the command itself did it
      first_ = false;
      return;
    }
    Put(after_);
  }
  // Goes through the tables of all items, not only those shown, so items out of view come back
  // too.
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
    // Writes row by row and stops at the shorter of table and stored values.
    for (const auto& [table, rows] : values)
      for (int r = 0; r < table->RowCount() && r < static_cast<int>(rows.size()); ++r)
        table->SetValueAt(r, rows[static_cast<std::size_t>(r)]);
    // The values went straight into the tables, past the grids' models, so the window is told to
    // show them again.
    shown_();
  }
  Values before_, after_;
  std::function<void()> shown_;
  bool first_ = true;
};
}  // namespace

void TForm1::Button5Click() {
  // Needed before the first snapshot although Run commits too: otherwise a value still in an open
  // editor would be missing from what an undo brings back.
  for (FieldGrid* grid : grids_) grid->CommitPendingEdit();
  auto before = ClearedTables::Take(tables_);
  Run(&EditorCommands::LimparCampos);
  // The only command that can be taken back: it replaces what was typed, and reads no file.
  undo_->push(new ClearedTables(std::move(before), ClearedTables::Take(tables_), [this] {
    for (FieldGrid* grid : grids_) grid->Model().Refresh();
    UpdateTitle();
  }));
}
void TForm1::CarregarClick() {
  Run(&EditorCommands::Carregar);
}
void TForm1::GerarIdClick() {
  Run(&EditorCommands::GerarId);
}
void TForm1::ValidarClick() {
  Run(&EditorCommands::Validar);
}

void TForm1::AssinarClick() {
  Run(&EditorCommands::Assinar);
}

// Asks for the file and then its password; a cancel at either question returns nothing, and the
// signing command gets no certificate.
std::optional<IEditorView::CertificateChoice> TForm1::ChooseCertificate() {
  QSettings settings;
  const auto path =
      dialogs_->Certificate(this, StoredText(kCertificateKey, nullptr).value_or(QString()).toStdString());
  if (!path) return std::nullopt;
  auto password = dialogs_->Password(this);
  if (!password) return std::nullopt;
  // Stored only after both answers, so a choice broken off at the password leaves the earlier path
  // remembered.
  settings.setValue(kCertificateKey, QString::fromStdString(*path));
  return CertificateChoice{*path, std::move(*password)};
}

void TForm1::EscolherEsquemasClick() {
  // The dialog starts at the folder in use; with no package yet it gets an empty text and starts
  // at the home folder.
  const auto folder = dialogs_->Folder(this, package_ ? package_->Folder() : std::string());
  if (!folder) return;
  QSettings().setValue(kSchemaFolderKey, QString::fromStdString(*folder));
  UseSchemaFolder(*folder);
}

void TForm1::UseSchemaFolder(const std::string& folder) {
  // package_ owns the package and commands_ is given only its address, so both must change
  // together: a new package without the next line would leave the commands with the address of a
  // deleted one.
  package_ = std::make_unique<validation::SchemaPackage>(folder);
  commands_.SetSchemaPackage(package_.get());
  schemaLabel_->setText(QStringLiteral("Pacote de esquemas: ") + QString::fromStdString(folder));
}

void TForm1::ShowFindings(const std::vector<ShownFinding>& findings) {
  // With sorting on, each new row would be moved to its place as it is added; it is switched on
  // again once the list is complete.
  findings_->setSortingEnabled(false);
  findings_->clear();
  for (const ShownFinding& f : findings) {
    auto* item = new QTreeWidgetItem(
        findings_, {QString::fromStdString(f.severity), QString::fromStdString(f.where),
                    QString::fromStdString(f.message)});
    item->setToolTip(2, QString::fromStdString(f.message));
    // The whole place: the pages and the row, then the element in the document.
    std::string place = f.where;
    // The path is added only if it says something new, and the line only if it is above 0. A tip
    // can thus have one to three lines, the last for example "linha 12".
    if (!f.path.empty() && f.path != f.where) place += "\n" + f.path;
    if (f.line > 0) place += "\nlinha " + std::to_string(f.line);
    item->setToolTip(1, QString::fromStdString(place));
    // What a double click needs travels hidden in column 0: the table, the row's key one role
    // further and the item numbers at the next. GoToFinding reads the same three roles, so both
    // must change together.
    item->setData(0, Qt::UserRole, QString::fromStdString(f.table));
    item->setData(0, Qt::UserRole + 1, QString::fromStdString(f.key));
    QVariantList items;
    for (int k : f.items) items.push_back(k);
    item->setData(0, Qt::UserRole + 2, items);
  }
  findings_->setSortingEnabled(true);
  findings_->show();
}

// Reads column 0 whichever column was clicked, as the hidden data is stored there.
void TForm1::GoToFinding(QTreeWidgetItem* item) {
  const std::string table = item->data(0, Qt::UserRole).toString().toStdString();
  const std::string key = item->data(0, Qt::UserRole + 1).toString().toStdString();
  std::vector<int> items;
  for (const QVariant& k : item->data(0, Qt::UserRole + 2).toList()) items.push_back(k.toInt());
  GoToRow(table, key, items);
}

void TForm1::ShowRow(const ShownFinding& at) {
  GoToRow(at.table, at.key, at.items);
}

// Brings the row of a finding into view: selects its items, brings its tabs to the front, then
// picks the row. A finding without a table, or with one this version lacks, changes nothing.
void TForm1::GoToRow(const std::string& table, const std::string& key,
                     const std::vector<int>& items) {
  if (table.empty()) return;
  FieldGrid* grid = findChild<FieldGrid*>(QString::fromStdString(table));
  if (grid == nullptr) return;
  const int list = tables_.ListOfTable(table);
  if (list >= 0) {
    // Another item is about to take the grids' place, so what is being typed is first stored in
    // the item it belongs to.
    for (FieldGrid* each : grids_) each->CommitPendingEdit();
    tables_.ShowItems(list, items);
    ShowItems();
  }
  if (tables_.Shown(table) == nullptr) return;  // the item is gone since
  // The event tab; the inner tabs are handled below.
  ShowPage(1);
  // Every tab on the way from the event tab down to the grid comes to the front.
  for (QWidget* page = grid; page != nullptr; page = page->parentWidget()) {
    // QTabWidget keeps its pages in an inner stack, so a page's tab control is its grandparent,
    // not its parent. The walk goes on to the top, and at each level only a widget that really is
    // a page of such a control is brought forward.
    QWidget* stack = page->parentWidget();
    auto* control = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (control != nullptr && control->indexOf(page) >= 0) control->setCurrentWidget(page);
  }
  const TFieldTable& rows = *tables_.Shown(table);
  for (int row = 0; row < rows.RowCount(); ++row) {
    // Keys are compared without regard to case. If no row matches, the grid still gets the focus,
    // with its current row unchanged.
    if (QString::fromStdString(rows.Key(row))
            .compare(QString::fromStdString(key), Qt::CaseInsensitive) == 0) {
      // Column 1 holds the value, so the user can type the correction right away.
      grid->setCurrentIndex(grid->model()->index(row, 1));
      break;
    }
  }
  grid->setFocus();
}

// Translates the dialog's answer into the view's own type, which keeps the commands free of the
// dialog classes. A cancel leaves the switch and shares the last return.
IEditorView::StaleTables TForm1::AskStaleTables() {
  switch (dialogs_->AskStaleTables(this)) {
    case IFileDialogs::StaleAnswer::kRegenerate:
      return StaleTables::kRegenerate;
    case IFileDialogs::StaleAnswer::kSaveBuilt:
      return StaleTables::kSaveBuilt;
    case IFileDialogs::StaleAnswer::kCancel:
      break;
  }
  return StaleTables::kCancel;
}

bool TForm1::ConfirmDiscardEdits() {
  return dialogs_->Confirm(this, QString::fromStdString(spec_.nomeEvento),
                           QStringLiteral("As tabelas têm mudanças que não estão num documento "
                                          "salvo. Ler outro arquivo e descartá-las?"));
}

// The folder is remembered as soon as a file is chosen, before anything is written; a cancel
// leaves the earlier one.
std::optional<std::string> TForm1::ChooseSaveFile(const std::string& proposedName) {
  auto path =
      dialogs_->Save(this, proposedName,
                     StoredText(kFolderKey, nullptr).value_or(QString()).toStdString());
  if (path) RememberFolder(*path);
  return path;
}

std::optional<std::string> TForm1::ChooseOpenFile() {
  if (pendingOpen_) {
    auto path = std::move(pendingOpen_);
    // A moved-from optional still counts as holding a value. Without the reset the next "Abrir"
    // would take the emptied path instead of showing the dialog.
    pendingOpen_.reset();
    return path;
  }
  auto path =
      dialogs_->Open(this, StoredText(kFolderKey, nullptr).value_or(QString()).toStdString());
  if (path) RememberFolder(*path);
  return path;
}

void TForm1::RememberFolder(const std::string& path) {
  // Only the folder is kept, not the file's name: "/a/b/x.xml" is stored as "/a/b".
  QSettings().setValue(kFolderKey, QFileInfo(QString::fromStdString(path)).absolutePath());
}

// Opens a known path through the same command as the button. The command asks ChooseOpenFile for a
// name and gets this one without a dialog, so questions about unsaved edits are still asked.
void TForm1::OpenFile(const std::string& path) {
  pendingOpen_ = path;
  Run(&EditorCommands::Abrir);
  // If the command ended before asking for a file, for instance because the user kept the edits,
  // the path must not linger for the next "Abrir".
  pendingOpen_.reset();
}

void TForm1::ChooseLayout(int index) {
  // The box sends -1 when nothing is selected. Choosing the version already in use needs no work
  // either.
  if (index < 0 || static_cast<std::size_t>(index) == edition_) return;
  if (commands_.DocumentUnsaved()) {
    const auto answer = dialogs_->AskDiscard(this);
    if (answer == IFileDialogs::CloseAnswer::kSave) Button2Click();
    if (answer == IFileDialogs::CloseAnswer::kCancel || commands_.DocumentUnsaved()) {
      // Puts the box back on the version still in use, with its signal blocked so that this is not
      // taken for another choice.
      const QSignalBlocker quiet(layoutBox_);
      layoutBox_->setCurrentIndex(static_cast<int>(edition_));
      return;
    }
  }
  // Values are carried to the new tables here, unlike in SwitchLayout. What CarryBetween returns
  // goes on to the commands.
  const std::vector<std::string> left = ChangeEdition(static_cast<std::size_t>(index), true);
  commands_.LayoutChosen(left);
}

// Meant for the start, before anything is typed: it changes the version without carrying values.
void TForm1::UseRememberedLayout() {
  const QByteArray key = LayoutKey(form_->EventElement()).toLatin1();
  const auto remembered = StoredText(key.constData(), nullptr);
  // Once, on a start with nothing chosen yet: the first edition is no longer accepted.
  const layouts::Edition* first =
      layouts::FindEdition(form_->EventElement(), editions_[edition_].version);
  // The note appears only if no version was ever stored, the current one is marked as replaced and
  // there is another to choose. FindEdition may give null, which also means no note.
  if (!remembered && first != nullptr && first->state == layouts::EditionState::k_substituido &&
      editions_.size() > 1)
    commands_.Note(std::string(" - ") + kSupersededNote);
  // With nothing stored, the empty text matches no edition and the window keeps the version it
  // started with.
  SwitchLayout(remembered.value_or(QString()).toStdString());
}

// True means the version is now in use, even if it already was; false means it is not offered and
// nothing changed.
bool TForm1::SwitchLayout(const std::string& version) {
  for (std::size_t i = 0; i < editions_.size(); ++i) {
    if (editions_[i].version != version) continue;
    if (i != edition_) ChangeEdition(i, false);
    return true;
  }
  return false;
}

std::vector<std::string> TForm1::ChangeEdition(std::size_t index, bool carryValues) {
  // The new spec, form and tables are made beside the old ones, as CarryBetween has to read the
  // old tables while it fills the new.
  FormSpec spec = editions_[index].spec();
  std::unique_ptr<IEventForm> form = editions_[index].form();
  FieldTables tables(spec);
  std::vector<std::string> left;
  if (carryValues) left = CarryBetween(*form_, tables_, *form, tables);
  // The old tab's grids show the old tables: they go first, and the tab once its events are done
  // (a button of it may be the one running).
  const bool inFront = pageControl25_->currentIndex() == 1;
  QWidget* old = pageControl25_->widget(1);
  // Undo steps, grids and bars all refer to the old tables or their widgets and must be dropped
  // before tables_ is replaced below.
  undo_->clear();
  grids_.clear();
  bars_.clear();
  hint_ = nullptr;
  // removeTab takes the page out but does not delete it. Losing its parent also hides its grids
  // from GoToRow's search by name, which could otherwise find an old grid with the same table
  // name.
  pageControl25_->removeTab(1);
  old->hide();
  old->setParent(nullptr);
  old->deleteLater();
  spec_ = std::move(spec);
  form_ = std::move(form);
  tables_ = std::move(tables);
  // form_ now holds another object, so the commands must be given the new one before anything
  // calls them.
  commands_.Rebind(spec_, *form_, tables_);
  edition_ = index;
  // Built only now because BuildEventTab reads spec_, form_, tables_ and edition_. It goes back to
  // index 1, the place other methods expect.
  pageControl25_->insertTab(1, BuildEventTab(), QString::fromStdString(spec_.eventTabCaption));
  // Removing the tab in front made another one current; this returns to it, but only if the user
  // was there.
  if (inFront) pageControl25_->setCurrentIndex(1);
  UpdateTitle();
  ShowItems();
  // Remembered under the event's own key, so each event's editor keeps its own version.
  QSettings().setValue(LayoutKey(form_->EventElement()),
                       QString::fromStdString(editions_[index].version));
  return left;
}

// Closes at once if nothing is unsaved. Otherwise the window closes only after "Descartar" or a
// save that worked.
void TForm1::closeEvent(QCloseEvent* event) {
  if (!commands_.Unsaved()) {
    event->accept();
    return;
  }
  switch (dialogs_->AskDiscard(this)) {
    case IFileDialogs::CloseAnswer::kDiscard:
      event->accept();
      return;
    case IFileDialogs::CloseAnswer::kSave:
      // Tables typed into with no document yet: the document is built from them first.
      if (form_->Document() == nullptr) Button10Click();
      Button2Click();
      // Saving can itself be cancelled or fail. The state is asked again instead of assumed, and
      // with anything still unsaved the window stays open.
      if (!commands_.Unsaved()) {
        event->accept();
        return;
      }
      break;
    case IFileDialogs::CloseAnswer::kCancel:
      break;
  }
  event->ignore();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  const auto urls = event->mimeData()->urls();
  // Without this acceptance Qt sends no drop. Only the first of several files counts, here and in
  // the drop.
  if (!urls.isEmpty() && urls.front().isLocalFile()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const auto urls = event->mimeData()->urls();
  // Tested again because the drop brings its own data; links to the web and drops without files
  // are passed over.
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  OpenFile(urls.front().toLocalFile().toStdString());
}

// Loads Qt's own texts in Portuguese, such as the Yes and No buttons of Confirm. The application
// owns the translator, which must live as long as it is installed. If the file is not found it
// returns false and Qt's texts stay as they are.
bool InstallPortugueseTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load(QStringLiteral("qtbase_pt_BR"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

// 0 is the page with file, findings and log, 1 the event tab and 2 the text page.
void TForm1::ShowPage(int index) {
  pageControl25_->setCurrentIndex(index);
}

void TForm1::ShowFile(const std::string& path) {
  preview_->ShowFile(QString::fromStdString(path));
}

void TForm1::AppendLog(const std::string& line) {
  memo1_->appendPlainText(QString::fromStdString(line));
  // Appending follows the text only if the view was already at the end; this shows the new line
  // even after the user scrolled up.
  memo1_->verticalScrollBar()->setValue(memo1_->verticalScrollBar()->maximum());
}

}  // namespace efin
