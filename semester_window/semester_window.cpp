#include "semester_window.h"

#include "batch_run.h"
#include "closing_maker.h"
#include "corrections.h"
#include "file_signing.h"
#include "file_target.h"
#include "ordered_run.h"
#include "printable.h"
#include "registry.h"
#include "returns.h"
#include "semester_model.h"
#include "semester_report.h"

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

std::string Std(const QString& s) {
  return s.toUtf8().toStdString();
}
QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

std::size_t Workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// The parts a person meets: Qt's dialogs, the clock, the editors as programs beside this one.
SemesterParts Defaults(QWidget* window, SemesterParts given) {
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
      if (file.isEmpty()) return std::nullopt;
      bool ok = false;
      const QString password = QInputDialog::getText(window, QStringLiteral("Assinar"),
                                                     QStringLiteral("Senha do certificado:"),
                                                     QLineEdit::Password, QString(), &ok);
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
    given.openInEditor = [](const std::string& program, const std::string& file) {
      // The editors are installed beside this program (or on the PATH).
      const QString beside = QCoreApplication::applicationDirPath() + "/" + Q(program);
      QProcess::startDetached(QFileInfo(beside).isExecutable() ? beside : Q(program), {Q(file)});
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

SemesterWindow::SemesterWindow(SemesterParts parts) : parts_(Defaults(this, std::move(parts))) {
  setWindowTitle(QStringLiteral("Semestre e-Financeira"));
  setAcceptDrops(true);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  auto* buttons = new QHBoxLayout;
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
  connect(files_, &QTableView::doubleClicked, this, [this] { OpenInEditor(); });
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
  SetBusy(false, {});
  resize(1200, 800);
}

SemesterWindow::~SemesterWindow() {
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void SemesterWindow::closeEvent(QCloseEvent* event) {
  // Work beside the window ends at a file's end: nothing is left half-written.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
  event->accept();
}

void SemesterWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void SemesterWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  OpenFolder(Std(urls.front().toLocalFile()));
}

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
    progress_->setRange(0, 0);
    progress_->setValue(0);
  }
}

void SemesterWindow::Cancel() {
  if (!Busy()) return;
  cancel_ = true;
  Log("Cancelar: o trabalho para ao fim do arquivo em andamento; nada fica pela metade");
}

void SemesterWindow::RunBeside(
    const QString& what,
    std::function<void(const std::atomic<bool>&, const std::function<void(std::size_t, std::size_t)>&)> work,
    std::function<void()> done) {
  if (Busy()) {
    Log("Aguarde o fim do trabalho em andamento (ou clique em \"Cancelar\")");
    return;
  }
  if (worker_.joinable()) worker_.join();
  cancel_ = false;
  finished_ = false;
  SetBusy(true, what);
  worker_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
    auto last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // The bar moves a few times a second, however fast the files go.
    const auto progress = [this, &last](std::size_t doneCount, std::size_t total) {
      const auto now = std::chrono::steady_clock::now();
      if (doneCount != total && now - last < std::chrono::milliseconds(100)) return;
      last = now;
      QMetaObject::invokeMethod(this, [this, doneCount, total] {
        progress_->setRange(0, static_cast<int>(std::min<std::size_t>(total, INT32_MAX)));
        progress_->setValue(static_cast<int>(std::min<std::size_t>(doneCount, INT32_MAX)));
      }, Qt::QueuedConnection);
    };
    work(cancel_, progress);
    QMetaObject::invokeMethod(this, [this, done = std::move(done)] {
      if (worker_.joinable()) worker_.join();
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
  auto read = std::make_shared<filing::Semester>();
  opened_ = folderOrLedger;
  RunBeside(QStringLiteral("Lendo o semestre..."),
            [read, folderOrLedger](const std::atomic<bool>& cancel, const auto& progress) {
              filing::ReadOptions options;
              options.workers = Workers();
              options.cancel = &cancel;
              options.progress = progress;
              *read = filing::ReadSemester(folderOrLedger, options);
            },
            [this, read] {
              if (read->cancelled) {
                Log("Abrir: cancelado; o semestre mostrado é o de antes");
                return;
              }
              semester_ = std::move(*read);
              Refresh();
              std::size_t notEvents = 0;
              for (const auto& [path, why] : semester_.notRead) {
                if (why.find("não é um evento") != std::string::npos) {
                  ++notEvents;
                  continue;
                }
                Log(path + ": " + why);
              }
              int errors = 0;
              for (const filing::SemesterFinding& f : semester_.findings) errors += f.error ? 1 : 0;
              Log("Abrir: " + std::to_string(semester_.entries.size()) + " arquivo(s) de evento em " +
                  semester_.folder + (notEvents > 0 ? "; " + std::to_string(notEvents) +
                                                          " outro(s) arquivo(s) (lotes, retornos) fora da lista"
                                                    : "") +
                  "; " + std::to_string(errors) + " erro(s) do semestre (\"Validar\" os diz)");
            });
}

void SemesterWindow::Refresh() {
  model_->Show(&semester_.entries, semester_.folder);
  setWindowTitle(Q("Semestre e-Financeira - " + semester_.folder));
  overview_->setRowCount(static_cast<int>(semester_.overview.size()));
  for (int r = 0; r < static_cast<int>(semester_.overview.size()); ++r) {
    const filing::OverviewRow& row = semester_.overview[static_cast<std::size_t>(r)];
    const std::string cells[] = {row.period.empty() ? "—" : filing::ShownPeriod(row.period), row.event,
                                 std::to_string(row.files), std::to_string(row.accepted),
                                 std::to_string(row.refused), std::to_string(row.waiting)};
    for (int c = 0; c < 6; ++c) overview_->setItem(r, c, new QTableWidgetItem(Q(cells[c])));
  }
  overview_->resizeColumnsToContents();
  const filing::ClosingPlan& plan = semester_.closing;
  std::string counts;
  for (const filing::ClosingCount& c : plan.counts)
    counts += "\n  " + c.group + " " + filing::ShownPeriod(c.period) + ": " + std::to_string(c.files);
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
    if (const std::string p = filing::PeriodOfFacts(e.facts); !p.empty()) periods.insert(filing::ShownPeriod(p));
    events.insert(std::string(e.facts.event));
  }
  AddItems(monthFilter_, periods);
  AddItems(eventFilter_, events);
  files_->resizeColumnsToContents();
}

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

std::vector<const filing::SemesterEntry*> SemesterWindow::Chosen() const {
  std::vector<const filing::SemesterEntry*> out = Selected();
  if (!out.empty()) return out;
  for (const filing::SemesterEntry& e : semester_.entries) out.push_back(&e);
  return out;
}

const filing::SemesterEntry* SemesterWindow::One(const char* action) {
  const auto selected = Selected();
  if (selected.size() == 1) return selected.front();
  Log(std::string(action) + ": selecione um arquivo da lista");
  return nullptr;
}

void SemesterWindow::Reread() {
  if (!opened_.empty()) OpenFolder(opened_);
}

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
                if (!only.empty() && only.count(e.facts.path) == 0) continue;
                for (const auto& [error, text] : e.facts.findings) {
                  (error ? errors : warnings) += 1;
                  Log(e.facts.path + ": " + (error ? "erro: " : "aviso: ") + text);
                }
              }
              for (const filing::SemesterFinding& f : semester_.findings) {
                (f.error ? errors : warnings) += 1;
                Log((f.file.empty() ? "semestre" : f.file) + ": " + (f.error ? "erro: " : "aviso: ") +
                    f.what + (f.detail.empty() ? "" : " (" + f.detail + ")"));
              }
              Log(errors == 0 ? "Validar: nenhum erro" + (warnings > 0 ? ", " + std::to_string(warnings) + " aviso(s)" : std::string())
                              : "Validar: " + std::to_string(errors) + " erro(s), " +
                                    std::to_string(warnings) + " aviso(s)");
            });
}

void SemesterWindow::Sign() {
  std::vector<std::string> files;
  for (const auto* e : Chosen())
    if (e->facts.signature != filing::EventFacts::Signature::kSigned) files.push_back(e->facts.path);
  if (files.empty()) {
    Log("Assinar: nenhum arquivo a assinar (os escolhidos já estão assinados)");
    return;
  }
  // The certificate is asked once per session; its password is wiped once the key is read.
  if (signer_ == nullptr) {
    auto chosen = parts_.chooseCertificate();
    if (!chosen) {
      Log("Assinar: nenhum certificado escolhido");
      return;
    }
    try {
      signer_ = std::make_unique<signing::Signer>(chosen->first, chosen->second);
    } catch (const Error& e) {
      signing::Wipe(chosen->second);
      Log("Assinar: " + chosen->first + ": " + e.what());
      return;
    }
    signing::Wipe(chosen->second);
    Log("Assinar: certificado de " + signer_->Holder().subject + " (válido até " + signer_->Holder().notAfter + ")");
  }
  auto lines = std::make_shared<std::vector<std::string>>();
  auto counts = std::make_shared<std::array<int, 3>>();
  const signing::Signer* signer = signer_.get();
  RunBeside(QStringLiteral("Assinando..."),
            [files, lines, counts, signer](const std::atomic<bool>& cancel, const auto& progress) {
              std::vector<std::unique_ptr<signing::Signer>> keys;
              for (std::size_t k = 0; k < Workers(); ++k) keys.push_back(signer->Another());
              struct Item {
                const std::string* file = nullptr;
                filing::SignedFile result;
              };
              std::size_t at = 0, done = 0;
              core::OrderedRun<Item> run;
              run.next = [&](Item& item) {
                if (at >= files.size() || cancel.load()) return false;
                item.file = &files[at++];
                return true;
              };
              run.work = [&](Item& item, std::size_t worker) { item.result = filing::SignInPlace(*keys[worker], *item.file); };
              run.report = [&](Item& item) {
                const int k = static_cast<int>(item.result.outcome);
                ++(*counts)[static_cast<std::size_t>(k)];
                if (item.result.outcome == filing::Signed::kFailed)
                  lines->push_back(*item.file + ": erro: " + item.result.why);
                progress(++done, files.size());
              };
              core::RunOrdered(keys.size(), run);
            },
            [this, lines, counts, total = files.size()] {
              for (const std::string& line : *lines) Log(line);
              const int done = (*counts)[0] + (*counts)[1] + (*counts)[2];
              Log("Assinar: " + std::to_string((*counts)[0]) + " arquivo(s) assinado(s), " +
                  std::to_string((*counts)[1]) + " já assinado(s), " + std::to_string((*counts)[2]) +
                  " com erro" +
                  (static_cast<std::size_t>(done) < total
                       ? "; cancelado: " + std::to_string(total - static_cast<std::size_t>(done)) + " não tocado(s)"
                       : ""));
              Reread();
            });
}

void SemesterWindow::MakeBatches() {
  if (semester_.entries.empty()) {
    Log("Montar lotes: abra a pasta de um semestre primeiro");
    return;
  }
  std::vector<std::string> files;
  for (const auto* e : Chosen()) files.push_back(e->facts.path);
  auto lines = std::make_shared<std::vector<filing::BatchLine>>();
  auto status = std::make_shared<int>(0);
  const std::string folder = semester_.folder;
  RunBeside(QStringLiteral("Montando os lotes..."),
            [files, lines, status, folder](const std::atomic<bool>& cancel, const auto& progress) {
              filing::BatchRunRequest request;
              std::size_t at = 0;
              request.next = [&](filing::RunFile& file) {
                if (at >= files.size()) return false;
                file = {files[at++], "", false};
                return true;
              };
              request.common = std::filesystem::absolute(folder).lexically_normal();
              request.output = (std::filesystem::path(folder) / "lotes").string();
              request.workers = Workers();
              request.now = std::time(nullptr);
              request.stop = &cancel;
              request.progress = [&](std::size_t done) { progress(done, files.size()); };
              std::error_code made;
              std::filesystem::create_directories(request.output, made);
              *status = filing::RunBatches(request, [&](const filing::BatchLine& line) { lines->push_back(line); });
            },
            [this, lines, status] {
              for (const filing::BatchLine& line : *lines) Log((line.ofRun ? "Montar lotes: " : "") + line.text);
              if (*status != 0)
                Log(*status < 0 ? "Montar lotes: cancelado; nenhum lote foi gravado"
                                : "Montar lotes: veja acima o que impediu os lotes");
              Reread();
            });
}

void SemesterWindow::ReadReturns() {
  if (semester_.entries.empty()) {
    Log("Ler retornos: abra a pasta de um semestre primeiro");
    return;
  }
  const std::vector<std::string> files = parts_.chooseReturns();
  if (files.empty()) return;
  const std::string ledgerPath = (std::filesystem::path(semester_.folder) / filing::kLedgerName).string();
  auto lines = std::make_shared<std::vector<std::pair<bool, std::string>>>();
  RunBeside(QStringLiteral("Lendo os retornos..."),
            [files, lines, ledgerPath](const std::atomic<bool>&, const auto&) {
              auto held = filing::LockAndRead(ledgerPath);
              if (!held) {
                lines->emplace_back(true, held.Why());
                return;
              }
              std::string why;
              const filing::ReturnsReport report = filing::RecordReturns(held->ledger, files, {});
              *lines = report.lines;
              if (report.changed && !held->ledger.Save(ledgerPath, why))
                lines->emplace_back(true, "o livro " + ledgerPath + " não pôde ser gravado: " + why);
              lines->emplace_back(false, std::to_string(report.accepted) + " aceito(s), " +
                                             std::to_string(report.refused) + " recusado(s); " +
                                             std::to_string(report.untrusted) + " retorno(s) não registrado(s)");
            },
            [this, lines] {
              for (const auto& [error, line] : *lines) Log("Ler retornos: " + std::string(error ? "erro: " : "") + line);
              Reread();
            });
}

void SemesterWindow::Rectify() {
  const filing::SemesterEntry* e = One("Retificar");
  if (e == nullptr) return;
  std::string why;
  const auto ledger = filing::Ledger::Beside(e->facts.path, &why);
  if (!ledger) {
    Log("Retificar: " + (why.empty() ? "o semestre não tem livro de recibos" : why));
    return;
  }
  const std::string folder = std::filesystem::path(e->facts.path).parent_path().string();
  filing::Correction made = filing::Rectify(*ledger, "do semestre", e->facts.path, folder, std::time(nullptr));
  const filing::SavedCorrection saved = filing::SaveCorrection(made, folder);
  if (saved.exitCode != 0) {
    Log("Retificar: " + (saved.why.empty() ? std::to_string(saved.errors.size()) + " erro(s) no evento de origem" : saved.why));
    for (const std::string& error : saved.errors) Log(saved.path + ": erro: " + error);
    return;
  }
  Log("Retificar: " + saved.path + " escrito, com o recibo do evento; altere-o e assine-o no editor");
  parts_.openInEditor(EditorOf(e->facts.event), saved.path);
  Reread();
}

void SemesterWindow::Exclude() {
  const filing::SemesterEntry* e = One("Excluir");
  if (e == nullptr) return;
  const std::string ledgerPath = e->word.ledger;
  if (ledgerPath.empty()) {
    Log("Excluir: o semestre não tem livro de recibos");
    return;
  }
  const auto ledger = filing::Ledger::Read(ledgerPath);
  if (!ledger) {
    Log("Excluir: " + ledger.Why());
    return;
  }
  const std::string folder = std::filesystem::path(ledgerPath).parent_path().string();
  filing::Correction made = filing::Exclude(*ledger, ledgerPath, e->facts.id, folder, std::time(nullptr));
  const filing::SavedCorrection saved = filing::SaveCorrection(made, folder);
  if (saved.exitCode != 0) {
    Log("Excluir: " + (saved.why.empty() ? std::to_string(saved.errors.size()) + " erro(s)" : saved.why));
    for (const std::string& error : saved.errors) Log(saved.path + ": erro: " + error);
    return;
  }
  Log("Excluir: " + saved.path + " escrito, com o recibo do evento; assine-o no editor");
  parts_.openInEditor(EditorOf("evtExclusao"), saved.path);
  Reread();
}

void SemesterWindow::MakeClosing() {
  if (semester_.entries.empty()) {
    Log("Gerar fechamento: abra a pasta de um semestre primeiro");
    return;
  }
  filing::MadeClosing made = filing::MakeClosing(semester_);
  if (made.doc == nullptr) {
    Log("Gerar fechamento: " + made.why);
    return;
  }
  const std::string path = (std::filesystem::path(semester_.folder) / made.name).string();
  try {
    // New: whatever appears at the name meanwhile is neither followed nor replaced.
    made.doc->SaveToFile(core::FileTarget::New(path));
  } catch (const Error& e) {
    Log("Gerar fechamento: " + path + ": " + e.what());
    return;
  }
  Log("Gerar fechamento: " + path + " escrito com as contagens do semestre (" + semester_.closing.version + ")");
  for (const std::string& error : made.errors) Log(path + ": a completar no editor: " + error);
  parts_.openInEditor(EditorOf("evtFechamentoeFinanceira"), path);
  Reread();
}

void SemesterWindow::OpenInEditor() {
  const filing::SemesterEntry* e = One("Abrir no editor");
  if (e == nullptr) return;
  const std::string program = EditorOf(e->facts.event);
  if (program.empty()) {
    Log("Abrir no editor: nenhum editor edita " + std::string(e->facts.event));
    return;
  }
  Log("Abrir no editor: " + e->facts.path + " em " + program);
  parts_.openInEditor(program, e->facts.path);
}

}  // namespace efin
