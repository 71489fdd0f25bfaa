/*
 * Builds the main window of a semester of e-Financeira files and fills it from what the filing
 * library reads. Long reads go through RunBeside: a worker thread fills a shared result, and a
 * step queued back to the window's thread moves it into semester_ and calls Refresh. From
 * semester_ come the file table, the glance table, the closing text and two of the filters.
 * cancel_ and finished_ are the flags that tie the worker to the window, and one job runs at a
 * time. Widgets are touched from the window's thread, so a worker reports by queued calls.
 */
#include "semester_window.h"

#include "printable.h"
#include "registry.h"
#include "semester_model.h"
#include "semester_report.h"
#include "window_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

namespace efin {
namespace {

using semester::Q;
using semester::Std;
using semester::Workers;

// The parts a person meets: Qt's dialogs, the clock, the editors as programs beside this one.
SemesterParts Defaults(QWidget* window, SemesterParts given) {
  // Only the parts the caller left empty are filled, so a test can replace one dialog and keep the
  // other defaults. The lambdas keep the bare window pointer and use it when called, not here.
  if (!given.chooseFolder)
    given.chooseFolder = [window] {
      return Std(QFileDialog::getExistingDirectory(window, QStringLiteral("Abrir a pasta do semestre")));
    };
  if (!given.chooseReturns)
    given.chooseReturns = [window] {
      std::vector<std::string> out;
      for (const QString& f : QFileDialog::getOpenFileNames(
               window, QStringLiteral("Retornos da Receita"), QString(),
               QStringLiteral("Retornos (*.xml);;Todos os arquivos (*)")))
        out.push_back(Std(f));
      return out;
    };
  if (!given.chooseCertificate)
    given.chooseCertificate = [window]() -> std::optional<std::pair<std::string, std::string>> {
      const QString file = QFileDialog::getOpenFileName(
          window, QStringLiteral("Certificado A1 (PKCS#12)"), QString(),
          QStringLiteral("Certificados (*.pfx *.p12);;Todos os arquivos (*)"));
      // Closing the file dialog gives an empty name, which ends the question before a password is
      // asked.
      if (file.isEmpty()) return std::nullopt;
      bool ok = false;
      const QString password = QInputDialog::getText(window, QStringLiteral("Assinar"),
                                                     QStringLiteral("Senha do certificado:"),
                                                     QLineEdit::Password, QString(), &ok);
      // Told by ok and not by the text, so an empty password confirmed with OK is still passed on,
      // while a cancelled prompt gives nothing.
      if (!ok) return std::nullopt;
      return std::pair{Std(file), Std(password)};
    };
  if (!given.chooseReport)
    given.chooseReport = [window] {
      return Std(QFileDialog::getSaveFileName(window, QStringLiteral("Relatório do semestre"),
                                              QStringLiteral("relatorio-semestre.pdf"),
                                              QStringLiteral("PDF (*.pdf);;CSV (*.csv)")));
    };
  if (!given.openInEditor)
    given.openInEditor = [](const std::string& program, const std::string& file, bool validate) {
      // The editors are installed beside this program (or on the PATH).
      const QString beside = QCoreApplication::applicationDirPath() + "/" + Q(program);
      QStringList args;
      if (validate) args << QStringLiteral("--validar");
      // The "--" ends the options, so a file whose name starts with a dash is still taken as a
      // file. With validate the arguments are: --validar -- file.
      args << QStringLiteral("--") << Q(file);
      // Detached, so the editor lives on when this window closes. Without an executable beside
      // this program the bare name is started, which leaves the search to the PATH.
      QProcess::startDetached(QFileInfo(beside).isExecutable() ? beside : Q(program), args);
    };
  if (!given.now)
    given.now = [] {
      const QLocale locale = QLocale::system();
      return Std(locale.toString(QDateTime::currentDateTime(),
                                 locale.dateFormat(QLocale::ShortFormat) + " " +
                                     locale.timeFormat(QLocale::LongFormat)));
    };
  return given;
}

void AddItems(QComboBox* box, const std::set<std::string>& values) {
  const QString kept = box->currentText();
  box->blockSignals(true);
  box->clear();
  box->addItem(QStringLiteral("Todos"));
  for (const std::string& v : values) box->addItem(Q(v));
  const int at = box->findText(kept);
  box->setCurrentIndex(at >= 0 ? at : 0);
  box->blockSignals(false);
}

}  // namespace

// The QMainWindow base is already built when parts_ is initialised, so the dialogs may hold this
// as their parent.
SemesterWindow::SemesterWindow(SemesterParts parts) : parts_(Defaults(this, std::move(parts))) {
  setWindowTitle(QStringLiteral("Semestre e-Financeira"));
  setAcceptDrops(true);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* buttons = new QHBoxLayout;
  // Makes a button and notes it in actions_, the list SetBusy disables during a job. A new action
  // added here is therefore blocked while work runs without further code.
  auto add = [&](const char* caption, void (SemesterWindow::*action)(), bool always = false) {
    auto* b = new QPushButton(QString::fromUtf8(caption), central);
    connect(b, &QPushButton::clicked, this, action);
    buttons->addWidget(b);
    if (!always) actions_.push_back(b);
    return b;
  };
  add("Abrir pasta", &SemesterWindow::ChooseAndOpen);
  add("Validar", &SemesterWindow::Validate);
  add("Assinar", &SemesterWindow::Sign);
  add("Montar lotes", &SemesterWindow::MakeBatches);
  add("Ler retornos", &SemesterWindow::ReadReturns);
  add("Retificar", &SemesterWindow::Rectify);
  add("Excluir", &SemesterWindow::Exclude);
  add("Gerar fechamento", &SemesterWindow::MakeClosing);
  add("Abrir no editor", &SemesterWindow::OpenInEditor);
  add("Relatório do semestre", &SemesterWindow::WriteReport);
  buttons->addStretch();
  layout->addLayout(buttons);

  auto* splitter = new QSplitter(Qt::Vertical, central);
  auto* glance = new QGroupBox(QStringLiteral("O semestre"), splitter);
  auto* glanceLayout = new QHBoxLayout(glance);
  overview_ = new QTableWidget(0, 6, glance);
  overview_->setHorizontalHeaderLabels({QStringLiteral("Período"), QStringLiteral("Evento"),
                                        QStringLiteral("Arquivos"), QStringLiteral("Aceitos"),
                                        QStringLiteral("Recusados"), QStringLiteral("Aguardando")});
  overview_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  overview_->verticalHeader()->hide();
  overview_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  glanceLayout->addWidget(overview_, 3);
  // What the closing must say, beside the months it counts.
  closing_ = new QLabel(glance);
  closing_->setWordWrap(true);
  closing_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  closing_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  closing_->setMinimumWidth(320);
  glanceLayout->addWidget(closing_, 2);

  auto* list = new QWidget(splitter);
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  auto* filters = new QHBoxLayout;
  auto filter = [&](const char* caption) {
    filters->addWidget(new QLabel(QString::fromUtf8(caption), list));
    auto* box = new QComboBox(list);
    box->addItem(QStringLiteral("Todos"));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    filters->addWidget(box);
    return box;
  };
  stateFilter_ = filter("Situação:");
  for (const auto s : {filing::FileState::kNotSent, filing::FileState::kPacked, filing::FileState::kAccepted,
                       filing::FileState::kRefused, filing::FileState::kRectified, filing::FileState::kExcluded})
    stateFilter_->addItem(QString::fromUtf8(filing::StateText(s)));
  monthFilter_ = filter("Mês:");
  eventFilter_ = filter("Evento:");
  filters->addWidget(new QLabel(QStringLiteral("Buscar:"), list));
  search_ = new QLineEdit(list);
  search_->setPlaceholderText(QStringLiteral("id, nome ou CPF/CNPJ"));
  search_->setClearButtonEnabled(true);
  filters->addWidget(search_, 1);
  listLayout->addLayout(filters);
  model_ = new SemesterModel(this);
  // The view shows the proxy, not the model, so row numbers from the view are proxy rows. They
  // must go through mapToSource before they reach model_->At, or sorting and filtering would lead
  // to the wrong file.
  proxy_ = new SemesterFilter(this);
  proxy_->setSourceModel(model_);
  files_ = new QTableView(list);
  files_->setModel(proxy_);
  files_->setSortingEnabled(true);
  files_->setSelectionBehavior(QAbstractItemView::SelectRows);
  files_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  files_->verticalHeader()->hide();
  files_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  files_->sortByColumn(SemesterModel::kFile, Qt::AscendingOrder);
  files_->horizontalHeader()->setStretchLastSection(true);
  // Two clicks open the file in its editor; on its findings, validated there, each finding
  // leading to its row.
  connect(files_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenInEditor(index.column() == SemesterModel::kFindings); });
  listLayout->addWidget(files_);
  auto apply = [this] {
    auto value = [](QComboBox* box) { return box->currentIndex() <= 0 ? std::string() : Std(box->currentText()); };
    static_cast<SemesterFilter*>(proxy_)->Set(value(stateFilter_), value(monthFilter_),
                                              value(eventFilter_), Std(search_->text()));
  };
  for (QComboBox* box : {stateFilter_, monthFilter_, eventFilter_})
    connect(box, &QComboBox::currentIndexChanged, this, apply);
  connect(search_, &QLineEdit::textChanged, this, apply);

  log_ = new QPlainTextEdit(splitter);
  log_->setReadOnly(true);
  // Past 20000 lines the oldest are dropped, which bounds the memory a long session's log takes.
  log_->setMaximumBlockCount(20000);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 5);
  splitter->setStretchFactor(2, 2);
  splitter->setSizes({230, 420, 150});
  layout->addWidget(splitter, 1);
  setCentralWidget(central);

  busyLabel_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  cancelButton_ = new QPushButton(QStringLiteral("Cancelar"), this);
  connect(cancelButton_, &QPushButton::clicked, this, &SemesterWindow::Cancel);
  statusBar()->addWidget(busyLabel_, 1);
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(cancelButton_);
  // Comes last because SetBusy uses the action buttons, the bar, the cancel button and the label,
  // which must exist by now. It leaves the window idle, with bar and "Cancelar" hidden.
  SetBusy(false, {});
  resize(1200, 800);
}

// A std::thread destroyed while joinable ends the program, so the worker is joined here. The flag
// is raised first to keep that wait short, and the worker uses members of this window until it
// returns.
SemesterWindow::~SemesterWindow() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void SemesterWindow::closeEvent(QCloseEvent* event) {
  // Work beside the window ends at a file's end: nothing is left half-written.
  cancel_ = true;
  // The window does not respond during this wait, which lasts until the work notices cancel_. Once
  // joined, Busy() is false even though finished_ has not been set yet.
  if (worker_.joinable()) worker_.join();
  event->accept();
}

void SemesterWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Accepts a drag holding URLs of whatever kind; dropEvent makes the closer check.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void SemesterWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  // Only the first URL dropped counts, and it must be a local path. It may be a folder or a ledger
  // file, since OpenFolder takes both.
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  OpenFolder(Std(urls.front().toLocalFile()));
}

// Writes to a widget, so it must be called on the window's thread: from an action or a done step,
// not from inside work. The line passes through Printable before it is shown.
void SemesterWindow::Log(const std::string& line) {
  log_->appendPlainText(Q(parts_.now() + " - " + core::Printable(line)));
}

QString SemesterWindow::LogText() const {
  return log_->toPlainText();
}

QString SemesterWindow::ClosingText() const {
  return closing_->text();
}

void SemesterWindow::SetBusy(bool busy, const QString& what) {
  for (QPushButton* b : actions_) b->setEnabled(!busy);
  progress_->setVisible(busy);
  cancelButton_->setVisible(busy);
  busyLabel_->setText(busy ? what : QString());
  if (busy) {
    // A range of 0 to 0 makes Qt draw a moving bar with no percentage. It stays so until the first
    // progress report brings a real total.
    progress_->setRange(0, 0);
    progress_->setValue(0);
  }
}

// Only asks: the worker goes on until its work looks at the flag. The done step still runs
// afterwards and is where the cancelled result is recognised, so buttons come back there and not
// here.
void SemesterWindow::Cancel() {
  if (!Busy()) return;
  cancel_ = true;
  Log("Cancelar: o trabalho para ao fim do arquivo em andamento; nada fica pela metade");
}

void SemesterWindow::RunBeside(
    const QString& what,
    std::function<void(const std::atomic<bool>&, const std::function<void(std::size_t, std::size_t)>&)> work,
    std::function<void()> done) {
  // A second job is refused, not queued. The caller gets no sign of it beyond the log line, and
  // neither work nor done will run.
  if (Busy()) {
    Log("Aguarde o fim do trabalho em andamento (ou clique em \"Cancelar\")");
    return;
  }
  // Assigning to a std::thread that is still joinable ends the program, so an earlier one is
  // joined before worker_ is reused.
  if (worker_.joinable()) worker_.join();
  // Both flags are reset before the thread starts. Otherwise a cancel from the previous job would
  // stop this one at once, and Busy() would be false while it ran.
  cancel_ = false;
  finished_ = false;
  SetBusy(true, what);
  // Mutable so that done can be moved on into the queued call at the end.
  worker_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
    // Set a second back so that the first report is past the 100 ms limit and is shown at once.
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // The bar moves a few times a second, however fast the files go.
    const auto progress = [this, &last](std::size_t doneCount, std::size_t total) {
      const auto now = std::chrono::steady_clock::now();
      // The report with doneCount equal to total passes whatever the time, so the bar reaches its
      // end. With 1000 files read in one second, about ten reports get through instead of a
      // thousand.
      if (doneCount != total && now - last < std::chrono::milliseconds(100)) return;
      last = now;
      // Queued because this runs off the window's thread. The counts are copied into the call,
      // which may run after the worker has moved on.
      QMetaObject::invokeMethod(this, [this, doneCount, total] {
        // QProgressBar takes int, so larger counts are capped instead of turning negative in the
        // cast.
        progress_->setRange(0, static_cast<int>(std::min<std::size_t>(total, INT32_MAX)));
        progress_->setValue(static_cast<int>(std::min<std::size_t>(doneCount, INT32_MAX)));
      }, Qt::QueuedConnection);
    };
    // Blocks this thread until the work is over. The work must not keep progress after returning,
    // since it refers to last, a local of this thread's function.
    work(cancel_, progress);
    QMetaObject::invokeMethod(this, [this, done = std::move(done)] {
      // closeEvent may have joined the thread before this queued call runs, and joining twice
      // throws.
      if (worker_.joinable()) worker_.join();
      // The job is marked over and the buttons freed before done runs, so done may itself start a
      // job, as a reread does. In the other order, SetBusy(false) would hide the bar of that new
      // job.
      finished_ = true;
      SetBusy(false, {});
      done();
    }, Qt::QueuedConnection);
  });
}

void SemesterWindow::ChooseAndOpen() {
  const std::string folder = parts_.chooseFolder();
  if (!folder.empty()) OpenFolder(folder);
}

void SemesterWindow::OpenFolder(const std::string& folderOrLedger) {
  // Shared by both lambdas: the worker fills it, and the done step reads it after the thread is
  // joined, so no lock is needed. semester_ stays untouched meanwhile and the window can go on
  // showing it.
  auto read = std::make_shared<filing::Semester>();
  RunBeside(QStringLiteral("Lendo o semestre..."),
            [read, folderOrLedger](const std::atomic<bool>& cancel, const auto& progress) {
              filing::ReadOptions options;
              options.workers = Workers();
              // Points at cancel_ itself, so a click on "Cancelar" is seen by a read already under
              // way.
              options.cancel = &cancel;
              options.progress = progress;
              *read = filing::ReadSemester(folderOrLedger, options);
            },
            [this, read, folderOrLedger] {
              // Leaves before opened_ and semester_ change, so a partial read never replaces the
              // semester on show.
              if (read->cancelled) {
                Log("Abrir: cancelado; o semestre mostrado é o de antes");
                return;
              }
              // What is read again after an action is what was opened last.
              opened_ = folderOrLedger;
              // Replaces the entries, so entry pointers obtained earlier from Chosen no longer
              // hold. Refresh must follow at once to bring the model and the rest of the window in
              // line.
              semester_ = std::move(*read);
              Refresh();
              const std::size_t notEvents = semester_.otherFiles;
              for (const auto& [path, why] : semester_.notRead) Log(path + ": " + why);
              int errors = 0;
              // Counts errors alone; warnings of the semester are left to "Validar", which lists
              // both.
              for (const filing::SemesterFinding& f : semester_.findings) errors += f.error ? 1 : 0;
              Log("Abrir: " + std::to_string(semester_.entries.size()) + " arquivo(s) de evento em " +
                  semester_.folder + (notEvents > 0 ? "; " + std::to_string(notEvents) +
                                                          " outro(s) arquivo(s) (lotes, retornos) fora da lista"
                                                    : "") +
                  "; " + std::to_string(errors) + " erro(s) do semestre (\"Validar\" os diz)");
            });
}

// Redraws from semester_ whatever depends on it, and must be called after each change to it. The
// model is given the address of the entries, not a list of its own, so semester_ has to outlive
// what it shows.
void SemesterWindow::Refresh() {
  model_->Show(&semester_.entries, semester_.folder);
  setWindowTitle(Q("Semestre e-Financeira - " + semester_.folder));
  overview_->setRowCount(static_cast<int>(semester_.overview.size()));
  for (int r = 0; r < static_cast<int>(semester_.overview.size()); ++r) {
    const filing::OverviewRow& row = semester_.overview[static_cast<std::size_t>(r)];
    // One text per column, in the order of the header labels set in the constructor. A row without
    // a period shows a dash, as there is nothing for ShownPeriod to format.
    const std::string cells[] = {row.period.empty() ? "—" : filing::ShownPeriod(row.period), row.event,
                                 std::to_string(row.files), std::to_string(row.accepted),
                                 std::to_string(row.refused), std::to_string(row.waiting)};
    // The table owns its items and deletes the one a cell held before, so repeated refreshes need
    // no cleaning up.
    for (int c = 0; c < 6; ++c) overview_->setItem(r, c, new QTableWidgetItem(Q(cells[c])));
  }
  overview_->resizeColumnsToContents();
  const filing::ClosingPlan& plan = semester_.closing;
  std::string counts;
  for (const filing::ClosingCount& c : plan.counts)
    counts += "\n  " + c.group + " " + filing::ShownPeriod(c.period) + ": " + std::to_string(c.files);
  // For this version the closing speaks of three fields, not of files per month, so this text
  // replaces the counts gathered above. "nadaADeclarar 1" is added only when the plan says there
  // is nothing to declare.
  if (plan.version == "v1_5_0")
    counts = "\n  FechamentoMovOpFin " + plan.movement + "\n  FechamentoPP " + plan.pension +
             "\n  FechamentoMovOpFinAnual " + plan.annual + (plan.nothingToDeclare ? "\n  nadaADeclarar 1" : "");
  std::string text = "O fechamento (" + plan.version + ") deve dizer:" +
                     (counts.empty() ? " nenhum arquivo de movimento a contar" : counts) + "\nFechamento: " +
                     (plan.closingFile.empty()
                          ? std::string("nenhum ainda (\"Gerar fechamento\")")
                          : plan.closingFile + " — " +
                                (plan.closingState ? filing::StateDetail(*plan.closingState) : "não enviado"));
  for (const std::string& note : plan.notes) text += "\n" + note;
  closing_->setText(Q(text));
  std::set<std::string> periods, events;
  for (const filing::SemesterEntry& e : semester_.entries) {
    // Entries without a period add nothing to the month list. The text stored is the shown form,
    // because the filter is given the text of the box.
    if (const std::string p = filing::PeriodOfFacts(e.facts); !p.empty()) periods.insert(filing::ShownPeriod(p));
    events.insert(std::string(e.facts.event));
  }
  AddItems(monthFilter_, periods);
  AddItems(eventFilter_, events);
  files_->resizeColumnsToContents();
}

// Walks the proxy's rows, so the result follows the current sort and leaves out what the filters
// hide.
std::vector<const filing::SemesterEntry*> SemesterWindow::Shown() const {
  std::vector<const filing::SemesterEntry*> out;
  for (int r = 0; r < proxy_->rowCount(); ++r)
    out.push_back(model_->At(proxy_->mapToSource(proxy_->index(r, 0)).row()));
  return out;
}

void SemesterWindow::SelectFile(const std::string& name) {
  files_->clearSelection();
  for (int r = 0; r < proxy_->rowCount(); ++r) {
    const filing::SemesterEntry* e = model_->At(proxy_->mapToSource(proxy_->index(r, 0)).row());
    // The length is checked first because the subtraction is unsigned: a path of 5 characters and
    // a name of 8 would wrap to a huge position. The match is by ending, so "b.xml" also selects
    // "ab.xml", and an empty name selects each shown row.
    if (e != nullptr && e->facts.path.size() >= name.size() &&
        e->facts.path.compare(e->facts.path.size() - name.size(), name.size(), name) == 0)
      files_->selectionModel()->select(proxy_->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

std::vector<const filing::SemesterEntry*> SemesterWindow::Selected() const {
  std::vector<const filing::SemesterEntry*> out;
  if (files_->selectionModel() == nullptr) return out;
  for (const QModelIndex& index : files_->selectionModel()->selectedRows())
    if (const filing::SemesterEntry* e = model_->At(proxy_->mapToSource(index).row())) out.push_back(e);
  return out;
}

// With nothing selected this takes the entries of semester_, not the rows on show: with 50 files
// filtered down to 3, an action works on 50. The pointers hold until the next read replaces
// semester_.
std::vector<const filing::SemesterEntry*> SemesterWindow::Chosen() const {
  std::vector<const filing::SemesterEntry*> out = Selected();
  if (!out.empty()) return out;
  for (const filing::SemesterEntry& e : semester_.entries) out.push_back(&e);
  return out;
}

// For actions that need exactly one file: none selected and several selected are both refused with
// the same log line. A caller must stop on null, and need not log again.
const filing::SemesterEntry* SemesterWindow::One(const char* action) {
  const auto selected = Selected();
  if (selected.size() == 1) return selected.front();
  Log(std::string(action) + ": selecione um arquivo da lista");
  return nullptr;
}

// Does nothing until a first read has succeeded, as opened_ is set only then. It starts a job, so
// it returns before the new semester is there.
void SemesterWindow::Reread() {
  if (!opened_.empty()) OpenFolder(opened_);
}

// An empty string means that no editor is listed for the event, which the caller must handle.
std::string SemesterWindow::EditorOf(std::string_view event) const {
  for (const events::EditorEntry& e : events::Editors())
    if (e.event == event) return std::string(e.program);
  return "";
}

void SemesterWindow::Validate() {
  if (semester_.entries.empty()) {
    Log("Validar: abra a pasta de um semestre primeiro");
    return;
  }
  // The files are read again: what is on the disk now is what is judged.
  const std::vector<const filing::SemesterEntry*> chosen = Selected();
  std::set<std::string> only;
  for (const auto* e : chosen) only.insert(e->facts.path);
  auto read = std::make_shared<filing::Semester>();
  const std::string folder = opened_;
  RunBeside(QStringLiteral("Validando..."),
            [read, folder](const std::atomic<bool>& cancel, const auto& progress) {
              // Filled by position, so the order must match the fields of ReadOptions: workers,
              // cancel flag, progress.
              filing::ReadOptions options{Workers(), &cancel, progress};
              *read = filing::ReadSemester(folder, options);
            },
            [this, read, only] {
              if (read->cancelled) {
                Log("Validar: cancelado");
                return;
              }
              semester_ = std::move(*read);
              Refresh();
              int errors = 0, warnings = 0;
              for (const filing::SemesterEntry& e : semester_.entries) {
                // The whole folder was read again even for a selection; the selection only narrows
                // which files' findings are logged and counted.
                if (!only.empty() && only.count(e.facts.path) == 0) continue;
                for (const auto& [error, text] : e.facts.findings) {
                  (error ? errors : warnings) += 1;
                  Log(e.facts.path + ": " + (error ? "erro: " : "aviso: ") + text);
                }
              }
              // Findings about the semester as a whole are reported whatever was selected. One
              // chosen file with 1 error beside 2 semester errors therefore ends in "3 erro(s)".
              for (const filing::SemesterFinding& f : semester_.findings) {
                (f.error ? errors : warnings) += 1;
                Log((f.file.empty() ? "semestre" : f.file) + ": " + (f.error ? "erro: " : "aviso: ") +
                    f.what + (f.detail.empty() ? "" : " (" + f.detail + ")"));
              }
              // Without errors, warnings are named only if there are some: 0 and 2 give "nenhum
              // erro, 2 aviso(s)", while 0 and 0 give just "nenhum erro".
              Log(errors == 0 ? "Validar: nenhum erro" + (warnings > 0 ? ", " + std::to_string(warnings) + " aviso(s)" : std::string())
                              : "Validar: " + std::to_string(errors) + " erro(s), " +
                                    std::to_string(warnings) + " aviso(s)");
            });
}

}  // namespace efin
