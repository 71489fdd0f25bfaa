#include "editor_window.h"
#include "described_form.h"
#include "editions.h"
#include "field_grid.h"
#include "registry.h"
#include "preview.h"
#include "test_certificates.h"
#include "test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPointer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QFileDialog>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QWindow>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <deque>
#include <functional>
#include <random>

namespace {

using namespace efin::testing;

class ScriptedDialogs : public efin::IFileDialogs {
 public:
  explicit ScriptedDialogs(std::deque<std::optional<std::string>>* answers) : answers_(answers) {}
  std::optional<std::string> Save(QWidget*, const std::string& proposed,
                                  const std::string& folder) override {
    proposed_ = proposed;
    lastFolder = folder;
    return Next();
  }
  std::optional<std::string> Open(QWidget*, const std::string& folder) override {
    lastFolder = folder;
    return Next();
  }
  CloseAnswer AskDiscard(QWidget*) override {
    ++closeQuestions;
    return closeAnswer;
  }
  StaleAnswer AskStaleTables(QWidget*) override {
    ++staleQuestions;
    return staleAnswer;
  }
  static inline int staleQuestions = 0;
  static inline StaleAnswer staleAnswer = StaleAnswer::kSaveBuilt;
  static inline std::string lastFolder;
  static inline int closeQuestions = 0;
  static inline CloseAnswer closeAnswer = CloseAnswer::kCancel;
  std::optional<std::string> Folder(QWidget*, const std::string&) override { return Next(); }
  std::optional<std::string> Certificate(QWidget*, const std::string& last) override {
    lastCertificate = last;
    return Next();
  }
  std::optional<std::string> Password(QWidget*) override { return Next(); }
  bool Confirm(QWidget*, const QString&, const QString& question) override {
    questions.push_back(question.toStdString());
    return confirmAnswer;
  }
  void Warn(QWidget*, const QString&, const QString& text) override {
    warnings.push_back(text.toStdString());
  }
  static inline std::string lastCertificate;
  static inline bool confirmAnswer = true;
  static inline std::vector<std::string> questions, warnings;

 private:
  std::optional<std::string> Next() {
    if (answers_->empty()) return std::nullopt;
    auto a = answers_->front();
    answers_->pop_front();
    return a;
  }
  std::deque<std::optional<std::string>>* answers_;
  std::string proposed_;
};

// Records the files the window shows instead of starting the browser.
class RecordingPreview : public efin::Preview {
 public:
  void ShowFile(const QString& path) override { shown.push_back(path.toStdString()); }
  std::vector<std::string> shown;
};

// The window's parts for a test: scripted dialogs, the fixed clock and, unless `preview` is
// given, a recording preview.
efin::WindowParts TestParts(std::deque<std::optional<std::string>>* answers,
                            efin::Preview* preview = nullptr) {
  efin::WindowParts parts;
  parts.dialogs = std::make_unique<ScriptedDialogs>(answers);
  parts.clock = std::make_unique<FixedTimeStamp>();
  parts.preview = preview != nullptr ? preview : new RecordingPreview;
  return parts;
}

// Double-clicks a finding of the findings list, as the user does to go to its row.
void DoubleClickFinding(QTreeWidget* list, QTreeWidgetItem* item) {
  list->scrollToItem(item);
  const QPoint at = list->visualItemRect(item).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// Helpers over one window.
class WindowDriver {
 public:
  explicit WindowDriver(efin::EditorWindow& w) : w_(w) {}
  // A widget of a page not yet shown is found once every page is built.
  template <class T>
  T* Find(const char* name) {
    T* found = w_.findChild<T*>(name);
    if (found == nullptr) {
      w_.BuildHiddenPages();
      found = w_.findChild<T*>(name);
    }
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (const QString& l :
         Find<QPlainTextEdit>("Memo1")->toPlainText().split('\n', Qt::SkipEmptyParts))
      lines.push_back(l.toStdString());
    return lines;
  }
  QString Cell(const char* grid, int row) {
    auto* g = Find<efin::FieldGrid>(grid);
    return g->model()->index(row, 1).data().toString();
  }
  RecordingPreview* Recorder() { return w_.findChild<RecordingPreview*>(); }

 private:
  efin::EditorWindow& w_;
};

class Window : public ::testing::Test {
 protected:
  Window()
      : form(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form(), TestParts(&answers)),
        driver(form) {
    form.show();
  }
  template <class T>
  T* Find(const char* name) {
    return driver.Find<T>(name);
  }
  void Click(const char* button) { driver.Click(button); }
  std::vector<std::string> LogLines() { return driver.LogLines(); }
  QString Cell(const char* grid, int row) { return driver.Cell(grid, row); }

  std::deque<std::optional<std::string>> answers;
  efin::EditorWindow form;
  WindowDriver driver;
  TempDir dir;
};

TEST_F(Window, StartsOnTheEventTabWithEmptyLog) {
  auto* tabs = Find<QTabWidget>("PageControl25");
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "Informações");
  EXPECT_EQ(tabs->tabText(1), "Evento CadPatrocinado do lote do e-Financeiro (evtCadPatrocinado)");
  EXPECT_EQ(tabs->tabText(2), "Como Comprar?");
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(Find<QTabWidget>("PageControl2")->currentIndex(), 0);
  EXPECT_TRUE(Find<QPlainTextEdit>("Memo1")->toPlainText().isEmpty());
  EXPECT_EQ(Find<QPlainTextEdit>("Memo1")->height(), 93);
  EXPECT_EQ(Find<QWidget>("Panel2")->width(), 248);
  EXPECT_TRUE(form.windowTitle().startsWith(" Demo do e-Financeiro"));

  const char* buttons[][2] = {{"Button10", "1.Novo"},       {"Button12", "Abrir"},
                              {"Button11", "2.Salvar"},     {"ButtonValidar", "Validar"},
                              {"ButtonAssinar", "Assinar"}, {"Button14", "Limpar Campos"}};
  int lastX = -1;
  for (const auto& b : buttons) {
    auto* button = Find<QPushButton>(b[0]);
    EXPECT_EQ(button->text(), b[1]);
    EXPECT_EQ(button->size(), QSize(121, 25));
    EXPECT_TRUE(button->font().bold());
    EXPECT_GT(button->x(), lastX);
    lastX = button->x();
  }

  auto* id = Find<efin::FieldGrid>("ValueListEditor76");
  EXPECT_EQ(id->height(), 43);
  EXPECT_EQ(id->horizontalHeader()->sectionSize(0), 160);
  EXPECT_EQ(id->model()->headerData(0, Qt::Horizontal).toString(), "Key");
  EXPECT_EQ(id->model()->headerData(1, Qt::Horizontal).toString(), "Value");
  auto* ide = Find<efin::FieldGrid>("ValueListEditor3");
  EXPECT_EQ(ide->horizontalHeader()->sectionSize(0), 150);
  EXPECT_EQ(ide->accessibleName(), "IdeEvento");
  EXPECT_FALSE(ide->model()->flags(ide->model()->index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(ide->model()->flags(ide->model()->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_EQ(Find<efin::FieldGrid>("ValueListEditor6")->height(), 99);
}

TEST_F(Window, NovoAndSalvarWriteTheFileShowItAndLog) {
  const auto path = dir.Path("3-EvCadPatrocinado.xml");
  answers.push_back(path);
  Click("Button10");
  Click("Button11");
  EXPECT_EQ(ReadFile(path), ReadFile(DataFile("editions/sponsor-v1_0_1/default.xml")));
  EXPECT_EQ(Find<QTabWidget>("PageControl25")->currentIndex(), 0);
  // The demo values of the first edition break its layout: "1.Novo" says how many errors.
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], Line(efin::loglines::NovoOk("Evento CadPatrocinado")));
  EXPECT_EQ(lines[1], Line(efin::loglines::NovoCleaned(1)));
  EXPECT_NE(lines[2].find(" - O documento tem "), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], Line(efin::loglines::SalvarOk("Evento CadPatrocinado", path)));
  EXPECT_EQ(Cell("ValueListEditor4", 0), "Endereco") << "cleaned value shown";
  const auto warned = Find<QTreeWidget>("ListaValidacao")
                          ->findItems("acentos removidos em EnderecoLivre", Qt::MatchExactly, 2);
  ASSERT_EQ(warned.size(), 1);
  EXPECT_EQ(warned.front()->text(0), "Aviso");
  EXPECT_EQ(driver.Recorder()->shown, std::vector<std::string>{path});
}

// What to type: each row's tooltip and the line under the tables say what it holds, from the
// layout; a coded row edits in a drop-down whose choice commits the code, typing still works,
// and a country row offers the ISO list.
TEST_F(Window, RowsSayWhatTheyHoldAndCodedOnesOfferTheirCodes) {
  efin::EditorWindow w(efin::events::EditorNamed("sponsor").editions(), "v1_0_1", TestParts(&answers));
  w.show();
  WindowDriver d(w);
  auto* grid = d.Find<efin::FieldGrid>("ValueListEditor3");
  const int tpAmb = 2;
  ASSERT_EQ(grid->model()->index(tpAmb, 0).data().toString(), "TpAmb");
  const QString tip = grid->model()->index(tpAmb, 1).data(Qt::ToolTipRole).toString();
  EXPECT_TRUE(tip.startsWith("TpAmb — Ambiente de destino. Valores: 1 = produção, 2 = produção "
                             "restrita (testes). Obrigatório"))
      << tip.toStdString();
  EXPECT_EQ(grid->model()->index(tpAmb, 0).data(Qt::ToolTipRole).toString(), tip);
  grid->setCurrentIndex(grid->model()->index(tpAmb, 1));
  EXPECT_EQ(d.Find<QLabel>("LinhaAjuda")->text(), tip);

  auto choose = [&](efin::FieldGrid* g, int row, const std::function<void(QComboBox*)>& act) {
    g->setCurrentIndex(g->model()->index(row, 1));
    g->edit(g->currentIndex());
    auto* box = g->findChild<QComboBox*>("EscolhaValor");
    if (box == nullptr) return -1;
    const int count = box->count();
    act(box);
    g->CommitPendingEdit();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the editor goes
    return count;
  };
  EXPECT_EQ(choose(grid, tpAmb, [](QComboBox* box) { box->setCurrentIndex(0); }), 2);
  EXPECT_EQ(w.Tables()["ValueListEditor3"].Value("TpAmb"), "1");
  EXPECT_EQ(choose(grid, tpAmb, [](QComboBox* box) { box->setEditText("7"); }), 2);
  EXPECT_EQ(w.Tables()["ValueListEditor3"].Value("TpAmb"), "7") << "typed text goes as typed";
  auto* address = d.Find<efin::FieldGrid>("ValueListEditor4");
  int pais = -1;
  for (int r = 0; r < address->model()->rowCount(); ++r)
    if (address->model()->index(r, 0).data().toString() == "Pais") pais = r;
  ASSERT_GE(pais, 0);
  EXPECT_EQ(choose(address, pais,
                   [](QComboBox* box) { box->setCurrentIndex(box->findText("AR — Argentina")); }),
            249);
  EXPECT_EQ(w.Tables()["ValueListEditor4"].Value("Pais"), "AR");
  EXPECT_EQ(choose(grid, 4, [](QComboBox*) {}), -1) << "VerAplic has no codes";
}

// An example value the editor starts with (a CPF) shows as one, greyed with a tooltip, until it
// is typed over; and "1.Novo" counts it among the errors "Validar" will name.
TEST_F(Window, ExampleValuesShowAsExamplesUntilTypedOver) {
  efin::EditorWindow w(efin::events::EditorNamed("movement").editions(), "v1_2_1", TestParts(&answers));
  w.show();
  w.BuildHiddenPages();
  QModelIndex cpf;
  for (auto* grid : w.findChildren<efin::FieldGrid*>())
    for (int r = 0; r < grid->model()->rowCount(); ++r)
      if (grid->model()->index(r, 0).data().toString() == "NIDeclarado") cpf = grid->model()->index(r, 1);
  ASSERT_TRUE(cpf.isValid());
  EXPECT_EQ(cpf.data().toString(), "12345678909");
  EXPECT_TRUE(cpf.data(Qt::ForegroundRole).isValid());
  EXPECT_TRUE(cpf.data(Qt::ToolTipRole).toString().startsWith("Valor de exemplo: digite o valor real."));
  WindowDriver d(w);
  d.Click("Button10");
  const std::vector<std::string> log = d.LogLines();
  EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& l) {
              return l.find("erro(s)") != std::string::npos;
            }),
            log.end());
  const_cast<QAbstractItemModel*>(cpf.model())->setData(cpf, QStringLiteral("52998224725"), Qt::EditRole);
  EXPECT_FALSE(cpf.data(Qt::ForegroundRole).isValid());
  EXPECT_FALSE(cpf.data(Qt::ToolTipRole).toString().startsWith("Valor de exemplo"));
}

// The grids behave like a spreadsheet: Delete clears, typing replaces, Enter moves down, Ctrl+Z
// and Ctrl+Y undo and redo value edits, and only the grid being worked in shows a selection.
TEST_F(Window, GridsBehaveLikeASpreadsheet) {
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto* grid = Find<efin::FieldGrid>("ValueListEditor3");  // IndRetificacao, NrRecibo, TpAmb...
  efin::TFieldTable& ide = form.Tables()["ValueListEditor3"];
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(1, 1));
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(ide.Value("NrRecibo"), "");
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(grid->currentIndex().row(), 2) << "Enter moves to the next row";
  QTest::keyClicks(grid, "1");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTest::qWait(0);  // the editor commits on the next turn of the event loop
  EXPECT_EQ(ide.Value("TpAmb"), "1") << "typing replaces the value";
  EXPECT_EQ(grid->currentIndex().row(), 3) << "Enter in the editor commits and moves down";

  QWindow* window = form.windowHandle();
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ide.Value("TpAmb"), "2");
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ide.Value("NrRecibo"), "123456");
  EXPECT_EQ(Cell("ValueListEditor3", 1), "123456") << "the grid shows it";
  QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(ide.Value("NrRecibo"), "");
  Click("Button10");  // a command starts over: nothing of before it is undone
  QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ide.Value("NrRecibo"), "");

  auto* other = Find<efin::FieldGrid>("ValueListEditor5");
  Find<QTabWidget>("PageControl2")->setCurrentIndex(1);
  other->setFocus();
  EXPECT_FALSE(other->selectionModel()->selectedIndexes().isEmpty());
  EXPECT_TRUE(grid->selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(Window, ValueBeingEditedIsCommittedBeforeTheCommand) {
  auto* grid = Find<efin::FieldGrid>("ValueListEditor76");
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(0, 1));
  grid->edit(grid->currentIndex());
  auto* editor = grid->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(" ID12345 ");
  Click("Button10");
  EXPECT_EQ(form.Tables()["ValueListEditor76"].Value("Id"), "ID12345");
  EXPECT_EQ(Cell("ValueListEditor76", 0), "ID12345");
}

TEST_F(Window, LimparCamposAndAbrirRefillTheGrids) {
  const auto path = dir.Path("a.xml");
  answers.push_back(path);
  Click("Button10");
  Click("Button11");
  Click("Button14");
  EXPECT_EQ(Find<QTabWidget>("PageControl25")->currentIndex(), 1);
  EXPECT_EQ(Cell("ValueListEditor3", 1), "0");
  EXPECT_EQ(Cell("ValueListEditor76", 0), "0");
  answers.push_back(path);
  Click("Button12");
  EXPECT_EQ(Cell("ValueListEditor3", 1), "123456");
  EXPECT_EQ(Cell("ValueListEditor6", 2), "QUORVEL SOFTWARE");
  EXPECT_EQ(LogLines().back(), Line(efin::loglines::AbrirOk("Evento CadPatrocinado")));
}

// "Validar" lists what is wrong on "Informações"; a double-click brings the row to the front.
TEST_F(Window, ValidarListsFindingsAndLeadsToTheirRow) {
  Click("ButtonValidar");
  EXPECT_EQ(LogLines().back(), Line(efin::loglines::ValidarNothing()));
  auto* list = Find<QTreeWidget>("ListaValidacao");
  EXPECT_TRUE(list->isHidden());

  Click("Button10");
  auto snapshot = [this] {
    std::vector<std::string> rows;
    for (auto& [name, table] : form.Tables().All())
      for (int r = 0; r < table.RowCount(); ++r)
        rows.push_back(name + table.Key(r) + table.ValueAt(r));
    return rows;
  };
  const auto tablesBefore = snapshot();
  Click("ButtonValidar");
  EXPECT_EQ(Find<QTabWidget>("PageControl25")->currentIndex(), 0);
  EXPECT_FALSE(list->isHidden());
  ASSERT_GT(list->topLevelItemCount(), 3);
  EXPECT_EQ(snapshot(), tablesBefore) << "validation changes no table";
  const auto errors = list->findItems("Erro", Qt::MatchExactly, 0).size();
  EXPECT_EQ(LogLines().back(), Line(efin::loglines::ValidarSummary(
                                   "Evento CadPatrocinado", "v1_0_1", static_cast<int>(errors),
                                   list->topLevelItemCount() - static_cast<int>(errors))));
  auto recibo = list->findItems("IdeEvento: NrRecibo", Qt::MatchExactly, 1);
  // Its shape is wrong, and an original event does not read it.
  ASSERT_EQ(recibo.size(), 2);
  if (recibo.front()->text(2).indexOf("nrRecibo deve ser um número de recibo") == -1)
    std::swap(recibo.front(), recibo.back());
  EXPECT_NE(recibo.front()->text(2).indexOf("nrRecibo deve ser um número de recibo"), -1);
  EXPECT_NE(recibo.back()->text(2).indexOf("só é lido numa retificação"), -1);
  EXPECT_EQ(recibo.front()->toolTip(1),
            "IdeEvento: NrRecibo\neFinanceira/evtCadPatrocinado/ideEvento/nrRecibo")
      << "the whole place";
  auto* divider = Find<QSplitter>("DivisorAchados");
  ASSERT_NE(divider, nullptr);
  EXPECT_EQ(divider->indexOf(list), 1) << "the list is sized against the file shown";
  const auto strip = list->findItems(
      "Evento CadPatrocinado do lote do e-Financeiro (evtCadPatrocinado): Id", Qt::MatchExactly, 1);
  EXPECT_EQ(strip.size(), 1);

  Find<QTabWidget>("PageControl2")->setCurrentIndex(2);
  DoubleClickFinding(list, recibo.front());
  EXPECT_EQ(Find<QTabWidget>("PageControl25")->currentIndex(), 1);
  EXPECT_EQ(Find<QTabWidget>("PageControl2")->currentIndex(), 0) << "IdeEvento in front";
  auto* grid = Find<efin::FieldGrid>("ValueListEditor3");
  EXPECT_EQ(grid->currentIndex().row(), 1);
  EXPECT_EQ(grid->currentIndex().column(), 1);
}

// Feedback where the user looks: signing a document with errors asks first; a refused password
// shows a message, not only a log line; once signed the findings no longer say "unsigned"; the
// title names the file and marks unsaved work; removing an item with values asks first.
TEST_F(Window, FeedbackWhereTheUserLooks) {
  const QString caption = form.windowTitle();
  WritePkcs12(dir.Path("a1.pfx"), TestCertificate{});
  form.Tables()["ValueListEditor76"].SetValue("Id", "ID000000000000000001");
  Click("Button10");  // the other demo values have errors
  EXPECT_EQ(form.windowTitle(), caption + " *");
  Click("ButtonValidar");
  auto* list = Find<QTreeWidget>("ListaValidacao");
  ASSERT_EQ(list->findItems("Documento ainda não assinado", Qt::MatchExactly, 2).size(), 1);
  ScriptedDialogs::questions.clear();
  ScriptedDialogs::warnings.clear();
  ScriptedDialogs::confirmAnswer = false;
  const auto before = LogLines();
  Click("ButtonAssinar");
  ASSERT_EQ(ScriptedDialogs::questions.size(), 1u);
  EXPECT_NE(ScriptedDialogs::questions[0].find("erro(s). Assinar mesmo assim?"), std::string::npos);
  EXPECT_EQ(LogLines(), before) << "not signed, no certificate asked for";

  ScriptedDialogs::confirmAnswer = true;
  answers = {dir.Path("a1.pfx"), std::string("errada")};
  Click("ButtonAssinar");
  ASSERT_EQ(ScriptedDialogs::warnings.size(), 1u);
  EXPECT_NE(ScriptedDialogs::warnings[0].find("senha incorreta"), std::string::npos);
  // A remembered certificate that is now a pipe is refused at once, the window never waits.
  mkfifo(dir.Path("fila.pfx").c_str(), 0600);
  answers = {dir.Path("fila.pfx"), std::string("senha-de-teste")};
  Click("ButtonAssinar");
  ASSERT_EQ(ScriptedDialogs::warnings.size(), 2u);
  EXPECT_NE(ScriptedDialogs::warnings[1].find("não é um arquivo comum"), std::string::npos);

  answers = {dir.Path("a1.pfx"), std::string("senha-de-teste")};
  Click("ButtonAssinar");
  EXPECT_TRUE(list->findItems("Documento ainda não assinado", Qt::MatchExactly, 2).isEmpty());
  answers = {dir.Path("assinado.xml")};
  Click("Button11");
  EXPECT_EQ(form.windowTitle(), caption + " — assinado.xml");

  // InfoCadastro's address page is no list; the registration forms of the version in production
  // have one: paisResid[x], whose item holds "BR".
  efin::EditorWindow current(efin::events::EditorNamed("sponsor").editions(), "v1_2_0", TestParts(&answers));
  const int paises = current.Tables().ListId("PageControl3", "paisResid[x]");
  current.BuildHiddenPages();  // the list's page has not been shown
  auto* bar = current.findChild<QWidget*>(QStringLiteral("ItemBar%1").arg(paises));
  ASSERT_NE(bar, nullptr);
  ScriptedDialogs::questions.clear();
  ScriptedDialogs::confirmAnswer = false;
  bar->findChild<QToolButton*>("RemoverItem")->click();
  EXPECT_EQ(ScriptedDialogs::questions.size(), 1u);
  EXPECT_EQ(current.Tables().Count(paises), 1) << "kept";
  ScriptedDialogs::confirmAnswer = true;
  bar->findChild<QToolButton*>("RemoverItem")->click();
  EXPECT_EQ(current.Tables().Count(paises), 0);
  bar->findChild<QToolButton*>("AdicionarItem")->click();  // empty: removed without a question
  ScriptedDialogs::questions.clear();
  bar->findChild<QToolButton*>("RemoverItem")->click();
  EXPECT_TRUE(ScriptedDialogs::questions.empty());
  EXPECT_EQ(current.Tables().Count(paises), 0);
}

// "Assinar" through the (scripted) dialogs: the signed document is saved with its signature,
// read back with it, and "Validar" then reports the verification; "1.Novo" is unsigned again.
TEST_F(Window, AssinarSignsSavesAndValidarVerifies) {
  WritePkcs12(dir.Path("a1.pfx"), TestCertificate{});
  form.Tables()["ValueListEditor76"].SetValue("Id", "ID000000000000000001");
  Click("Button10");
  answers.push_back(std::nullopt);  // cancelled: no trace
  const auto linesBefore = LogLines();
  Click("ButtonAssinar");
  EXPECT_EQ(LogLines(), linesBefore);

  answers.push_back(dir.Path("a1.pfx"));
  answers.push_back(std::string("errada"));
  Click("ButtonAssinar");
  EXPECT_EQ(LogLines().back(), Line(efin::loglines::AssinarFailed(
                                   "Evento CadPatrocinado", "senha incorreta para o certificado")));

  answers.push_back(dir.Path("a1.pfx"));
  answers.push_back(std::string("senha-de-teste"));
  Click("ButtonAssinar");
  EXPECT_EQ(ScriptedDialogs::lastCertificate, dir.Path("a1.pfx")) << "the last file is remembered";
  QSettings settings;
  EXPECT_TRUE(settings.allKeys().contains("assinatura/ultimoCertificado"));
  for (const QString& key : settings.allKeys())
    EXPECT_EQ(settings.value(key).toString().indexOf("senha-de-teste"), -1) << "no password kept";
  const std::string until = QDate::currentDate().addDays(365).toString("dd/MM/yyyy").toStdString();
  EXPECT_EQ(LogLines().back(),
            Line(efin::loglines::AssinarOk("Evento CadPatrocinado",
                                           "EMPRESA TESTE LTDA:11222333000181", until)));
  EXPECT_TRUE(driver.Recorder()->shown.empty()) << "shown once saved";
  const auto path = dir.Path("assinado.xml");
  answers.push_back(path);
  Click("Button11");
  EXPECT_NE(ReadFile(path).find("<X509Certificate>"), std::string::npos);
  EXPECT_EQ(driver.Recorder()->shown, std::vector<std::string>{path});

  answers.push_back(path);
  Click("Button12");
  Click("ButtonValidar");
  auto* list = Find<QTreeWidget>("ListaValidacao");
  const auto verified = list->findItems("assinatura válida", Qt::MatchStartsWith, 2);
  EXPECT_EQ(verified.size(), 1);
  EXPECT_TRUE(list->findItems("Documento ainda não assinado", Qt::MatchExactly, 2).isEmpty());

  Click("Button10");
  Click("ButtonValidar");
  EXPECT_EQ(list->findItems("Documento ainda não assinado", Qt::MatchExactly, 2).size(), 1);
}

// Habits of desktop programs: shortcuts, files from outside, the close prompt, the folder.
TEST_F(Window, ShortcutsRunTheirCommandsAndShowInTooltips) {
  EXPECT_EQ(Find<QPushButton>("Button10")->toolTip(), "1.Novo (Ctrl+N)");
  EXPECT_EQ(Find<QPushButton>("ButtonValidar")->toolTip(), "Validar (F7)");
  EXPECT_EQ(Find<QPushButton>("Button10")->text(), "1.Novo") << "captions stay";
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QWindow* window = form.windowHandle();
  // The shortcuts belong to the window: they work from every page (F7 shows "Informações").
  auto press = [window](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window, key, modifiers);
    QTest::qWait(20);
  };
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_FALSE(LogLines().empty());
  EXPECT_EQ(LogLines().front(), Line(efin::loglines::NovoOk("Evento CadPatrocinado")));
  press(Qt::Key_F7);
  EXPECT_NE(LogLines().back().find("Validação de Evento CadPatrocinado"), std::string::npos);
  const auto path = dir.Path("atalho.xml");
  answers.push_back(path);
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(std::filesystem::exists(path));
  answers.push_back(path);
  press(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(LogLines().back(), Line(efin::loglines::AbrirOk("Evento CadPatrocinado")));
}

TEST_F(Window, FilesFromOutsideOpenAsAbrirAndTheFolderIsRemembered) {
  const auto path = dir.Path("fora.xml");
  WriteFile(path, ReadFile(DataFile("editions/sponsor-v1_0_1/realistic.xml")));
  form.OpenFile(path);  // as named on the command line
  EXPECT_EQ(LogLines().back(), Line(efin::loglines::AbrirOk("Evento CadPatrocinado")));
  EXPECT_EQ(form.Tables()["ValueListEditor76"].Value("Id"), "ID000000000000000001");
  EXPECT_TRUE(answers.empty()) << "no dialog";

  form.Tables()["ValueListEditor76"].SetValue("Id", "x");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&form, &drop);
  EXPECT_EQ(form.Tables()["ValueListEditor76"].Value("Id"), "ID000000000000000001");

  // The dialogs start in the folder last used.
  answers.push_back(path);
  Click("Button12");
  answers.push_back(std::nullopt);
  Click("Button12");
  EXPECT_EQ(ScriptedDialogs::lastFolder, dir.Root().string());
  answers.push_back(std::nullopt);
  Click("Button11");
  EXPECT_EQ(ScriptedDialogs::lastFolder, dir.Root().string());
}

TEST_F(Window, ClosingAsksOnlyWhenTheDocumentIsNotSaved) {
  const int asked = ScriptedDialogs::closeQuestions;
  {
    efin::EditorWindow other(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form(),
                       TestParts(&answers));
    other.show();
    EXPECT_TRUE(other.close()) << "nothing built";
  }
  EXPECT_EQ(ScriptedDialogs::closeQuestions, asked);
  Click("Button10");
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kCancel;
  EXPECT_FALSE(form.close());
  EXPECT_EQ(ScriptedDialogs::closeQuestions, asked + 1);
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kSave;
  answers.push_back(std::nullopt);  // the save dialog cancelled: still open
  EXPECT_FALSE(form.close());
  answers.push_back(dir.Path("fechar.xml"));
  EXPECT_TRUE(form.close()) << "saved, then closed";
  EXPECT_TRUE(std::filesystem::exists(dir.Path("fechar.xml")));
  form.show();
  EXPECT_TRUE(form.close()) << "saved: no question";
  EXPECT_EQ(ScriptedDialogs::closeQuestions, asked + 3);
  form.show();
  Click("Button10");
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kDiscard;
  EXPECT_TRUE(form.close());
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kCancel;
}

// Work is never lost without a question, and a failure says why and where: edits before any
// "1.Novo" are asked about on closing and follow the title's "*"; "Limpar Campos" is logged and
// taken back with Ctrl+Z; a failed "1.Novo" names its row and shows it, and "2.Salvar" refuses
// its partial document; tables changed after "1.Novo" are built again before saving, if asked.
TEST_F(Window, EditedWorkIsAskedAboutAndFailuresSayWhyAndWhere) {
  auto* grid = Find<efin::FieldGrid>("ValueListEditor3");  // IndRetificacao, NrRecibo, TpAmb...
  efin::TFieldTable& ide = form.Tables()["ValueListEditor3"];
  EXPECT_FALSE(form.windowTitle().endsWith("*"));
  grid->model()->setData(grid->model()->index(2, 1), "x");  // TpAmb
  EXPECT_TRUE(form.windowTitle().endsWith("*")) << "an edit is unsaved work";
  const int asked = ScriptedDialogs::closeQuestions;
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kCancel;
  EXPECT_FALSE(form.close());
  EXPECT_EQ(ScriptedDialogs::closeQuestions, asked + 1) << "asked though nothing was built";
  form.show();

  Click("Button10");
  EXPECT_EQ(LogLines().end()[-2], Line(efin::loglines::NovoFailed("Evento CadPatrocinado")));
  EXPECT_EQ(LogLines().back(), Line(" - TpAmb: 'x' não é um número inteiro válido"));
  EXPECT_EQ(Find<QTabWidget>("PageControl25")->currentIndex(), 1);
  EXPECT_EQ(Find<QTabWidget>("PageControl2")->currentIndex(), 0) << "IdeEvento in front";
  EXPECT_EQ(grid->currentIndex().row(), 2) << "on the failing row";
  answers.push_back(dir.Path("parcial.xml"));
  Click("Button11");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("parcial.xml")));
  EXPECT_EQ(LogLines().end()[-2], Line(efin::loglines::SalvarFailed()));
  answers.clear();

  ide.SetValue("TpAmb", "2");
  Click("Button10");
  grid->model()->setData(grid->model()->index(4, 1), "9.9.9");  // VerAplic, after "1.Novo"
  ScriptedDialogs::staleAnswer = efin::IFileDialogs::StaleAnswer::kRegenerate;
  const int stale = ScriptedDialogs::staleQuestions;
  answers.push_back(dir.Path("novo.xml"));
  Click("Button11");
  EXPECT_EQ(ScriptedDialogs::staleQuestions, stale + 1);
  EXPECT_NE(ReadFile(dir.Path("novo.xml")).find("<verAplic>9.9.9</verAplic>"), std::string::npos)
      << "built again from the tables, then saved";
  ScriptedDialogs::staleAnswer = efin::IFileDialogs::StaleAnswer::kSaveBuilt;

  Click("Button14");
  EXPECT_TRUE(LogLines().back().find("Campos limpos: ") != std::string::npos) << LogLines().back();
  EXPECT_EQ(ide.Value("VerAplic"), "0");
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(form.windowHandle(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ide.Value("VerAplic"), "9.9.9") << "Ctrl+Z takes \"Limpar Campos\" back";
  EXPECT_EQ(Cell("ValueListEditor3", 4), "9.9.9") << "the grid shows it";
  QTest::keyClick(form.windowHandle(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(ide.Value("VerAplic"), "0");
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kDiscard;
  EXPECT_TRUE(form.close());
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kCancel;
}

// Qt's own texts are Portuguese: a file dialog's standard button says "Cancelar".
// A damaged settings file never keeps an editor from starting: each stored value that cannot be
// used is ignored, the defaults taken, and the log says so once.
TEST(StoredSettings, AValueThatCannotBeUsedIsIgnoredAndSaidOnce) {
  const QByteArray damagedState = QByteArray::fromHex("000000ff00000000fd0000000100ffffff") +
                                  QByteArray(64, '\xff');
  const struct {
    const char* key;
    QVariant value;
  } cases[] = {
      {"validacao/divisorTamanhos", damagedState},
      {"validacao/divisorTamanhos", QStringLiteral("400 -5")},
      {"validacao/colunasLarguras", QStringLiteral("92 300 7 8")},
      {"validacao/colunasLarguras", damagedState},
      {"validacao/colunas", damagedState},  // what earlier versions stored: no longer read
      {"validacao/pastaEsquemas", QStringLiteral("/nao/existe")},
      {"dialogos/ultimaPasta", QVariant(QStringList{"a", "b"})},
      {"assinatura/ultimoCertificado", QString(5000, 'x')},
      {"leiaute/evtCadPatrocinado", QStringLiteral("v9_9_9")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    QSettings().clear();
    QSettings().setValue(QString::fromLatin1(c.key), c.value);
    std::deque<std::optional<std::string>> answers;
    efin::EditorWindow form(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form(), TestParts(&answers));
    form.show();
    QCoreApplication::processEvents();
    const QString log = form.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
    if (std::string_view(c.key) == "validacao/colunas") {
      EXPECT_TRUE(log.isEmpty()) << log.toStdString();
      continue;
    }
    EXPECT_EQ(log.count(QStringLiteral("Preferências guardadas que não puderam ser usadas")), 1)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QString::fromLatin1(c.key))) << log.toStdString();
  }
  // Random damage to every stored value at once: the editor starts each time.
  std::mt19937 random(20261214);
  for (int round = 0; round < 40; ++round) {
    QSettings settings;
    settings.clear();
    for (const auto& c : cases) {
      QByteArray bytes(static_cast<int>(random() % 40), '\0');
      for (char& b : bytes) b = static_cast<char>(random());
      if (random() % 2 == 0)
        settings.setValue(QString::fromLatin1(c.key), bytes);
      else
        settings.setValue(QString::fromLatin1(c.key), QString::fromLatin1(bytes));
    }
    settings.sync();
    std::deque<std::optional<std::string>> answers;
    efin::EditorWindow form(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form(), TestParts(&answers));
    form.show();
    QCoreApplication::processEvents();
  }
  QSettings().clear();
}

TEST(Portuguese, FileDialogsSpeakPortuguese) {
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.show();
  QStringList texts;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) texts << b->text();
  EXPECT_TRUE(texts.contains("Cancelar")) << texts.join(",").toStdString();
  dialog.close();
}

// The real preview: the file's XML as our own page of text (no browser engine), and a line that
// finds text in it.
TEST(XmlPreviewWindow, ShowsTheFileAndFindsTextInIt) {
  std::deque<std::optional<std::string>> answers;
  efin::EditorWindow form(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form(),
                    TestParts(&answers, new efin::XmlPreview));
  form.show();
  WindowDriver driver(form);
  TempDir dir;
  const auto path = dir.Path("preview.xml");
  answers.push_back(path);
  driver.Click("Button10");
  driver.Click("Button11");
  auto* view = driver.Find<QTextBrowser>("VisualizacaoXml");
  ASSERT_NE(view, nullptr);
  const QString text = view->toPlainText();
  EXPECT_TRUE(text.contains("QUORVEL SOFTWARE")) << text.toStdString();
  EXPECT_TRUE(text.contains("Arquivo: " + QString::fromStdString(path))) << "our own page";
  EXPECT_TRUE(text.contains("<nomePatrocinado>QUORVEL SOFTWARE</nomePatrocinado>")) << text.toStdString();
  auto* preview = form.findChild<efin::XmlPreview*>();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->Find("QUORVEL"));
  EXPECT_EQ(view->textCursor().selectedText(), "QUORVEL");
  EXPECT_TRUE(preview->Find("QUORVEL")) << "from the top again";
  EXPECT_FALSE(preview->Find("nada disso aqui"));
  // What a file says is never followed: a link in it opens nothing.
  EXPECT_FALSE(view->openLinks());
}

// ---- every editor's real window ----

using efin::events::EditorEntry;

// The grid on the most deeply nested page of a form (the first such, in page order).
std::string DeepestTable(const efin::PageControlSpec& control, int depth, int& deepest) {
  std::string found;
  for (const efin::PageSpec& page : control.pages) {
    if (!page.table.empty() && depth > deepest) {
      deepest = depth;
      found = page.table.front().name;
    }
    for (const efin::PageControlSpec& inner : page.controls) {
      std::string below = DeepestTable(inner, depth + 1, deepest);
      if (!below.empty()) found = below;
    }
  }
  return found;
}

class EditorWindow : public ::testing::TestWithParam<EditorEntry> {
 protected:
  EditorWindow()
      : spec(GetParam().spec()), form(spec, GetParam().form(), TestParts(&answers)), driver(form) {
    form.resize(1002, 640);
    form.show();
  }
  std::deque<std::optional<std::string>> answers;
  efin::FormSpec spec;
  efin::EditorWindow form;
  WindowDriver driver;
  TempDir dir;
};

// Every table of the form has its grid with its rows, and the commands run through the buttons.
TEST_P(EditorWindow, ShowsEveryTableAndRunsTheCommands) {
  auto* tabs = driver.Find<QTabWidget>("PageControl25");
  EXPECT_EQ(tabs->tabText(1).toStdString(), spec.eventTabCaption);
  // The caption, and the state of an edition other than the one in production.
  EXPECT_EQ(form.windowTitle().toStdString().rfind(spec.windowCaption, 0), 0u);
  for (auto& [name, table] : form.Tables().All()) {
    auto* grid = driver.Find<efin::FieldGrid>(name.c_str());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->model()->rowCount(), table.RowCount()) << name;
    for (int row = 0; row < table.RowCount(); ++row)
      EXPECT_EQ(grid->model()->index(row, 0).data().toString().toStdString(), table.Key(row));
  }
  // The deepest page is reachable by bringing its tabs to the front.
  int depth = -1;
  const std::string deepestName = DeepestTable(spec.pages, 0, depth);
  auto* deepest = driver.Find<efin::FieldGrid>(deepestName.c_str());
  ASSERT_NE(deepest, nullptr);
  for (QWidget* page = deepest; page != nullptr; page = page->parentWidget()) {
    QWidget* stack = page->parentWidget();
    auto* control = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (control != nullptr && control->indexOf(page) >= 0) control->setCurrentWidget(page);
  }
  EXPECT_TRUE(deepest->isVisible());
  EXPECT_GT(deepest->height(), 0);

  const std::string path = dir.Path(std::string("3") + spec.fileSuffix);
  answers.push_back(path);
  driver.Click("Button10");
  driver.Click("Button11");
  EXPECT_EQ(ReadFile(path), ReadFile(EditionFile(GetParam().name, GetParam().described.version, "default.xml")));
  const auto lines = driver.LogLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 4u) << "the cleaning's line and the count of errors at most between them";
  EXPECT_EQ(lines.front(), Line(efin::loglines::NovoOk(spec.nomeEvento)));
  EXPECT_EQ(lines.back(), Line(efin::loglines::SalvarOk(spec.nomeEvento, path)));
  EXPECT_EQ(driver.Recorder()->shown, std::vector<std::string>{path});
  driver.Click("Button14");
  for (auto& [name, table] : form.Tables().All())
    for (int row = 0; row < table.RowCount(); ++row)
      EXPECT_EQ(driver.Cell(name.c_str(), row), "0") << name << " " << row;
}

// movement-editor's window at its default size.
class MovementWindow : public ::testing::Test {
 protected:
  MovementWindow()
      : form(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form(), TestParts(&answers)),
        driver(form) {
    form.resize(1002, 640);
    form.show();
  }
  // The item bar of the list page `caption` of the page control `control`.
  QWidget* Bar(const char* control, const char* caption) {
    return driver.Find<QWidget>(
        ("ItemBar" + std::to_string(form.Tables().ListId(control, caption))).c_str());
  }
  std::deque<std::optional<std::string>> answers;
  efin::EditorWindow form;
  WindowDriver driver;
};

// movement-editor at its default size scrolls only on pages that do not fit; its deepest page
// fits a maximized window on a 1366x768 screen.
TEST_F(MovementWindow, ScrollsOnlyWhereThePageDoesNotFit) {
  auto* scroll = driver.Find<QScrollArea>("EventPagesScroll");
  auto settle = [] { QTest::qWait(50); };
  settle();
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "IdeDeclarado fits";
  driver.Find<QTabWidget>("PageControl2")->setCurrentIndex(0);
  settle();
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "IdeEvento fits";
  // MesCaixa › MovOpFin › Conta[x] › InfoConta › PgtosAcum[x] › TpPgto[x], the deepest page.
  driver.Find<QTabWidget>("PageControl2")->setCurrentIndex(3);
  driver.Find<QTabWidget>("PageControl7")->setCurrentIndex(0);
  driver.Find<QTabWidget>("PageControl8")->setCurrentIndex(1);
  driver.Find<QTabWidget>("PageControl9")->setCurrentIndex(4);
  form.resize(1366, 768 - 30);  // maximized below a title bar
  settle();
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "the deepest page fits 1366x768";
  EXPECT_TRUE(driver.Find<efin::FieldGrid>("ValueListEditor28")->isVisible());
}

// The item bar of a list page: moving, adding and removing items through its buttons, with the
// nested pages following the item shown and an edit in progress committed first.
TEST_F(MovementWindow, ItemBarsMoveAddAndRemoveItems) {
  QWidget* conta = Bar("PageControl7", "Conta[x]");
  QWidget* med = Bar("PageControl8", "MedJudic[x]");
  ASSERT_NE(conta, nullptr);
  ASSERT_NE(med, nullptr);
  auto label = [](QWidget* b) { return b->findChild<QLabel*>("ItemLabel")->text().toStdString(); };
  auto button = [](QWidget* b, const char* name) { return b->findChild<QToolButton*>(name); };
  auto press = [&](QWidget* b, const char* name) {
    QTest::mouseClick(button(b, name), Qt::LeftButton);
  };
  EXPECT_EQ(conta->accessibleName(), "Conta[x]");
  EXPECT_EQ(label(conta), "Item 1 de 1");
  for (const char* name :
       {"ItemAnterior", "ProximoItem", "AdicionarItem", "DuplicarItem", "RemoverItem"})
    EXPECT_EQ(button(conta, name)->accessibleName(), button(conta, name)->toolTip()) << name;
  EXPECT_EQ(button(conta, "AdicionarItem")->accessibleName(), "Adicionar item");
  EXPECT_FALSE(button(conta, "ItemAnterior")->isEnabled());
  EXPECT_FALSE(button(conta, "ProximoItem")->isEnabled());

  // An account number being typed is kept when a new account is added.
  auto* info = driver.Find<efin::FieldGrid>("ValueListEditor19");
  info->setCurrentIndex(info->model()->index(3, 1));
  info->edit(info->currentIndex());
  auto* editor = info->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("0001-1");
  press(conta, "AdicionarItem");
  EXPECT_EQ(label(conta), "Item 2 de 2");
  EXPECT_EQ(driver.Cell("ValueListEditor19", 3), "");
  EXPECT_EQ(label(med), "Nenhum item");
  auto* medGrid = driver.Find<efin::FieldGrid>("ValueListEditor18");
  EXPECT_FALSE(medGrid->isEnabled());
  EXPECT_EQ(medGrid->model()->rowCount(), 0);
  EXPECT_FALSE(button(med, "RemoverItem")->isEnabled());
  press(med, "AdicionarItem");
  EXPECT_EQ(label(med), "Item 1 de 1");
  EXPECT_TRUE(medGrid->isEnabled());
  EXPECT_EQ(driver.Cell("ValueListEditor18", 0), "");

  press(conta, "ItemAnterior");
  EXPECT_EQ(label(conta), "Item 1 de 2");
  EXPECT_EQ(driver.Cell("ValueListEditor19", 3), "0001-1");
  EXPECT_EQ(driver.Cell("ValueListEditor18", 0), "20160488") << "the first account's measure";
  press(conta, "ProximoItem");
  EXPECT_EQ(label(conta), "Item 2 de 2");

  // Removing shows the neighbour, down to an empty list whose pages show nothing.
  press(conta, "RemoverItem");
  EXPECT_EQ(label(conta), "Item 1 de 1");
  EXPECT_EQ(driver.Cell("ValueListEditor19", 3), "0001-1");
  press(conta, "RemoverItem");
  EXPECT_EQ(label(conta), "Nenhum item");
  EXPECT_FALSE(info->isEnabled());
  EXPECT_EQ(label(med), "Nenhum item");
  EXPECT_FALSE(button(med, "AdicionarItem")->isEnabled()) << "no account to hold it";
  driver.Click("Button10");
  const std::string doc = form.Form().Document()->SaveToString();
  EXPECT_EQ(doc.find("<Conta>"), std::string::npos);
  EXPECT_NE(doc.find("<movOpFin><Cambio>"), std::string::npos);
}

// "Duplicar item" copies the account shown, its nested items too; the copy is its own.
// A block copied from a spreadsheet, pasted with Ctrl+V on a list page's grid or with "Colar
// itens", becomes one item per row.
TEST_F(MovementWindow, ASpreadsheetBlockPastesAsItems) {
  const int conta = form.Tables().ListId("PageControl7", "Conta[x]");
  ASSERT_EQ(form.Tables().Count(conta), 1) << "the example account";
  QGuiApplication::clipboard()->setText("NumConta\tTpConta\n111\t1\n222\t2\n");
  auto* grid = driver.Find<efin::FieldGrid>("ValueListEditor19");
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form.Tables().Count(conta), 2) << "in the place of the untouched example";
  EXPECT_NE(driver.LogLines().back().find("Colados 2 item(ns) em Conta[x]"), std::string::npos)
      << driver.LogLines().back();
  EXPECT_EQ(driver.Cell("ValueListEditor19", 3), "222") << "the last item pasted is shown";
  auto* paste = Bar("PageControl7", "Conta[x]")->findChild<QToolButton*>("ColarItens");
  ASSERT_NE(paste, nullptr);
  QTest::mouseClick(paste, Qt::LeftButton);
  EXPECT_EQ(form.Tables().Count(conta), 4);
}

TEST_F(MovementWindow, DuplicarItemCopiesTheItemShown) {
  QWidget* conta = Bar("PageControl7", "Conta[x]");
  QWidget* med = Bar("PageControl8", "MedJudic[x]");
  form.Tables()["ValueListEditor19"].SetValue("NumConta", "0001-1");
  QTest::mouseClick(conta->findChild<QToolButton*>("DuplicarItem"), Qt::LeftButton);
  EXPECT_EQ(conta->findChild<QLabel*>("ItemLabel")->text(), "Item 2 de 2");
  EXPECT_EQ(driver.Cell("ValueListEditor19", 3), "0001-1");
  EXPECT_EQ(med->findChild<QLabel*>("ItemLabel")->text(), "Item 1 de 1");
  EXPECT_EQ(driver.Cell("ValueListEditor18", 0), "20160488") << "the nested measure came along";
  form.Tables()["ValueListEditor19"].SetValue("NumConta", "0002-2");
  QTest::mouseClick(conta->findChild<QToolButton*>("ItemAnterior"), Qt::LeftButton);
  EXPECT_EQ(driver.Cell("ValueListEditor19", 3), "0001-1");
}

// A finding in the second account leads to that account: its item is shown, then its row.
TEST_F(MovementWindow, FindingOfASecondItemLeadsToThatItem) {
  QWidget* bar = Bar("PageControl7", "Conta[x]");
  QTest::mouseClick(bar->findChild<QToolButton*>("AdicionarItem"), Qt::LeftButton);
  form.Tables()["ValueListEditor19"].SetValue("TpConta", "99");
  QTest::mouseClick(bar->findChild<QToolButton*>("ItemAnterior"), Qt::LeftButton);
  driver.Click("Button10");
  driver.Click("ButtonValidar");
  auto* list = driver.Find<QTreeWidget>("ListaValidacao");
  const auto found =
      list->findItems("MesCaixa › MovOpFin › Conta[x] 2 › InfoConta: TpConta", Qt::MatchExactly, 1);
  ASSERT_EQ(found.size(), 1);
  DoubleClickFinding(list, found.front());
  EXPECT_EQ(bar->findChild<QLabel*>("ItemLabel")->text(), "Item 2 de 2");
  auto* grid = driver.Find<efin::FieldGrid>("ValueListEditor19");
  EXPECT_TRUE(grid->isVisible());
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_EQ(driver.Cell("ValueListEditor19", 0), "99");
}

// A page is built when it first comes to the front, or when a finding leads to it; it then shows
// what its tables hold meanwhile, and its item bar where its list stands.
TEST_F(MovementWindow, PagesAreBuiltWhenFirstNeeded) {
  const int contas = form.Tables().ListId("PageControl7", "Conta[x]");
  const QString contasBar = QStringLiteral("ItemBar%1").arg(contas);
  EXPECT_EQ(form.findChild<efin::FieldGrid*>("ValueListEditor19"), nullptr);
  EXPECT_EQ(form.findChild<QWidget*>(contasBar), nullptr);
  form.Tables().Add(contas);  // a second account after the example's
  // Through the tabs: MesCaixa, then MovOpFin's accounts.
  form.findChild<QTabWidget*>("PageControl2")->setCurrentIndex(3);
  auto* movOpFin = form.findChild<QTabWidget*>("PageControl7");
  ASSERT_NE(movOpFin, nullptr);
  movOpFin->setCurrentIndex(0);
  auto* bar = form.findChild<QWidget*>(contasBar);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->findChild<QLabel*>("ItemLabel")->text(), "Item 2 de 2");
  // Through a finding, in a window where no page of the accounts was shown.
  efin::EditorWindow other(efin::events::EditorNamed("movement").spec(),
                           efin::events::EditorNamed("movement").form(), TestParts(&answers));
  other.resize(1002, 640);
  other.show();
  other.Tables().Add(contas);
  other.Tables()["ValueListEditor19"].SetValue("TpConta", "99");
  other.Tables().Show(contas, 0);  // the finding is of the second account, the first is shown
  WindowDriver second(other);
  second.Click("Button10");
  second.Click("ButtonValidar");
  EXPECT_EQ(other.findChild<efin::FieldGrid*>("ValueListEditor19"), nullptr);
  auto* list = other.findChild<QTreeWidget*>("ListaValidacao");
  const auto found =
      list->findItems("MesCaixa › MovOpFin › Conta[x] 2 › InfoConta: TpConta", Qt::MatchExactly, 1);
  ASSERT_EQ(found.size(), 1);
  DoubleClickFinding(list, found.front());
  auto* grid = other.findChild<efin::FieldGrid*>("ValueListEditor19");
  ASSERT_NE(grid, nullptr);
  EXPECT_TRUE(grid->isVisible());
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "99");
  EXPECT_EQ(other.findChild<QWidget*>(contasBar)->findChild<QLabel*>("ItemLabel")->text(),
            "Item 2 de 2");
}

// "Carregar" sits right of "Limpar Campos", alike in size, and loads a file into the pages.
TEST_F(MovementWindow, CarregarLoadsAFileIntoThePages) {
  auto* limpar = driver.Find<QPushButton>("Button14");
  auto* carregar = driver.Find<QPushButton>("ButtonCarregar");
  ASSERT_NE(carregar, nullptr);
  EXPECT_EQ(carregar->text(), "Carregar");
  EXPECT_EQ(carregar->size(), limpar->size());
  EXPECT_EQ(carregar->font().bold(), limpar->font().bold());
  EXPECT_GT(carregar->x(), limpar->x());
  answers.push_back(efin::testing::DataFile("movement-items.xml"));
  driver.Click("ButtonCarregar");
  EXPECT_EQ(driver.LogLines().back(), Line(efin::loglines::AbrirOk("Evento MovOpFin")));
  EXPECT_EQ(driver.Find<QTabWidget>("PageControl25")->currentIndex(), 0);
  QWidget* bar = Bar("PageControl7", "Conta[x]");
  EXPECT_EQ(bar->findChild<QLabel*>("ItemLabel")->text(), "Item 1 de 2");
  EXPECT_EQ(driver.Cell("ValueListEditor19", 3), "0001-123456-7");
  QTest::mouseClick(bar->findChild<QToolButton*>("ProximoItem"), Qt::LeftButton);
  EXPECT_EQ(driver.Cell("ValueListEditor19", 3), "0001-654321-0");
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorWindow, ::testing::ValuesIn(efin::events::Editors()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the log's time stamp, as the locale writes it ----

struct StampCase {
  const char* name;
  QDateTime at;
  QLocale locale;
  const char* date;
  const char* time;
  const char* stamp;
};

void PrintTo(const StampCase& c, std::ostream* os) {
  *os << c.name;
}

class TimeStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStamp, ComposesDateAndLongTime) {
  const auto& c = GetParam();
  EXPECT_EQ(efin::LocaleTimeStamp(c.at, c.locale, c.date, c.time), c.stamp);
}

const QLocale kC(QLocale::C);
const QLocale kBrazil(QLocale::Portuguese, QLocale::Brazil);

INSTANTIATE_TEST_SUITE_P(
    Cases, TimeStamp,
    ::testing::Values(
        StampCase{"Brazilian", QDateTime(QDate(2016, 4, 12), QTime(14, 5, 9)), kBrazil,
                  "dd/MM/yyyy", "HH:mm:ss", "12/04/2016 14:05:09"},
        StampCase{"MidnightShowsDateOnly", QDateTime(QDate(2016, 4, 12), QTime(0, 0, 0)), kBrazil,
                  "dd/MM/yyyy", "HH:mm:ss", "12/04/2016"},
        StampCase{"OneSecondPastMidnight", QDateTime(QDate(2016, 4, 12), QTime(0, 0, 1)), kBrazil,
                  "dd/MM/yyyy", "HH:mm:ss", "12/04/2016 00:00:01"},
        StampCase{"TimeZoneLeftOut", QDateTime(QDate(2016, 4, 12), QTime(14, 5, 9)), kBrazil,
                  "dd/MM/yyyy", "HH:mm:ss t", "12/04/2016 14:05:09"},
        StampCase{"TwelveHourClock", QDateTime(QDate(2016, 4, 2), QTime(14, 5, 9)), kC, "M/d/yy",
                  "h:mm:ss AP", "4/2/16 2:05:09 PM"},
        StampCase{"QuotedText", QDateTime(QDate(2016, 4, 12), QTime(9, 5, 9)), kC, "yyyy-MM-dd",
                  "H'h'mm", "2016-04-12 9h05"},
        StampCase{"MonthNamesAsTheLocaleWritesThem", QDateTime(QDate(2026, 12, 13), QTime(9, 5, 9)),
                  kC, "d MMM yyyy", "HH:mm:ss", "13 Dec 2026 09:05:09"}),
    [](const auto& info) { return std::string(info.param.name); });

// Brazilian regional settings give the stamp the log has always shown.
TEST(TimeStampLocale, BrazilianSettingsGiveDateAndLongTime) {
  EXPECT_EQ(efin::LocaleTimeStamp(QDateTime(QDate(2016, 4, 12), QTime(14, 5, 9)), kBrazil),
            "12/04/2016 14:05:09");
}

// "Leiaute": the choice switches the form, the typed values outside lists go along, the log says
// so and the choice is remembered; with unsaved work it asks first; a file of the other version
// switches the form back by itself.
// Every editor started with no version chosen yet opens the one the authority accepts today;
// the superseded one, chosen, says its state in the title, where it is always seen.
TEST(LayoutChoice, AFirstStartOpensTheEditionInProduction) {
  for (const efin::events::EditorEntry& entry : efin::events::Editors()) {
    SCOPED_TRACE(std::string(entry.program));
    const QString key = QStringLiteral("leiaute/") + QString::fromUtf8(entry.event.data(), static_cast<int>(entry.event.size()));
    QSettings().remove(key);
    std::string production;
    for (const efin::layouts::Edition& e : efin::layouts::Editions())
      if (e.event == entry.event && e.state == efin::layouts::EditionState::k_producao)
        production = std::string(e.version);
    const bool hasFirst = entry.versions().find("v1_0_1") != std::string_view::npos;
    for (const std::string& chosen : {std::string(), std::string(hasFirst ? "v1_0_1" : ""), production}) {
      SCOPED_TRACE(chosen);
      if (!chosen.empty()) QSettings().setValue(key, QString::fromStdString(chosen));
      std::deque<std::optional<std::string>> none;
      auto editions = efin::EveryEdition(entry.editions());
      const std::string starting = efin::StartingVersion(editions);
      efin::EditorWindow w(std::move(editions), starting, TestParts(&none));
      EXPECT_EQ(w.Form().Version(), chosen.empty() ? production : chosen);
      EXPECT_EQ(w.windowTitle().contains(QStringLiteral("(substituído)")), chosen == "v1_0_1")
          << w.windowTitle().toStdString();
    }
    QSettings().remove(key);
  }
}

TEST(LayoutChoice, SwitchesTheFormKeepsTypedValuesAndFollowsTheFileOpened) {
  std::deque<std::optional<std::string>> answers;
  efin::EditorWindow w(efin::events::EditorNamed("broker").editions(), "", TestParts(&answers));
  WindowDriver d(w);
  auto* box = d.Find<QComboBox>("ComboLeiaute");
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->currentText(), "v1_0_1 (substituído)");
  EXPECT_EQ(box->itemText(1), "v1_2_0 (em produção)");
  EXPECT_EQ(box->itemText(2), "v1_5_0 (próxima)");
  w.Tables()["ValueListEditor6"].SetValue("NomeIntermediario", "Corretora X");
  box->setCurrentIndex(1);
  EXPECT_EQ(w.Form().Version(), "v1_2_0");
  EXPECT_EQ(w.Tables()["ValueListEditor6"].Value("NomeIntermediario"), "Corretora X");
  EXPECT_EQ(d.LogLines().back(),
            Line(efin::loglines::LayoutChosen("Evento CadIntermediario", "v1_2_0")));
  EXPECT_EQ(QSettings().value("leiaute/evtCadIntermediario").toString(), "v1_2_0");
  {  // the next start takes the version remembered
    std::deque<std::optional<std::string>> none;
    auto editions = efin::events::EditorNamed("broker").editions();
    const std::string starting = efin::StartingVersion(editions);
    efin::EditorWindow next(std::move(editions), starting, TestParts(&none));
    EXPECT_EQ(next.Form().Version(), "v1_2_0");
  }
  EXPECT_EQ(d.Cell("ValueListEditor6", 3), "Corretora X") << "the new grids show the new tables";

  d.Click("Button10");
  ASSERT_NE(w.Form().Document(), nullptr);
  EXPECT_NE(w.Form().Document()->SaveToString().find("evtCadIntermediario/v1_2_0"),
            std::string::npos);
  const int asked = ScriptedDialogs::closeQuestions;
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kCancel;
  box = d.Find<QComboBox>("ComboLeiaute");
  box->setCurrentIndex(0);
  EXPECT_EQ(ScriptedDialogs::closeQuestions, asked + 1);
  EXPECT_EQ(w.Form().Version(), "v1_2_0") << "cancelled: the unsaved document stays";
  EXPECT_EQ(box->currentText(), "v1_2_0 (em produção)");

  answers.push_back(DataFile("editions/broker-v1_0_1/realistic.xml"));
  d.Click("Button12");
  EXPECT_EQ(w.Form().Version(), "v1_0_1");
  EXPECT_EQ(d.Find<QComboBox>("ComboLeiaute")->currentText(), "v1_0_1 (substituído)");
  EXPECT_EQ(d.LogLines().back(), Line(efin::loglines::AbrirOk("Evento CadIntermediario")));
  EXPECT_EQ(w.Tables()["ValueListEditor6"].Value("NomeIntermediario"), "Corretora Exemplo S.A.");
  QPointer<QComboBox> first = box;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old tabs go
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(w.findChildren<QComboBox*>("ComboLeiaute").size(), 1);

  d.Click("Button10");  // a document not saved, discarded: the switch goes on
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kDiscard;
  d.Find<QComboBox>("ComboLeiaute")->setCurrentIndex(1);
  EXPECT_EQ(w.Form().Version(), "v1_2_0");
  EXPECT_EQ(w.Tables()["ValueListEditor6"].Value("NomeIntermediario"), "Corretora Exemplo S.A.");
  ScriptedDialogs::closeAnswer = efin::IFileDialogs::CloseAnswer::kCancel;
}

}  // namespace

// Under AddressSanitizer: the embedded browser's mismatched deletes are not ours.
extern "C" const char* __asan_default_options() {
  return "new_delete_type_mismatch=0";
}

// Under LeakSanitizer: what the browser's own code and the system libraries below Qt keep until
// the process ends is not ours; everything else is checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libdbus\nleak:libglib\n";
}

// Each test starts with no stored settings, whatever ran before it in the same process.
class FreshSettings : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { QSettings().clear(); }
};

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) needs no window system; running them gets the
  // platform from the test's environment.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QStandardPaths::setTestModeEnabled(true);  // settings of the tests, never the user's
  QApplication app(argc, argv);
  efin::InstallPortugueseTranslations(app);
  // Each test process has settings of its own: CTest runs them side by side.
  QCoreApplication::setOrganizationName(QStringLiteral("efin-tests-%1").arg(getpid()));
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
  const int result = RUN_ALL_TESTS();
  QSettings().clear();
  return result;
}
