// Makes the screenshots of the user guide (docs/img/) from the real windows, driven the way a
// person would use them. Run by scripts/guide-screenshots.sh under a virtual display.
//   guide_shots OUTPUT_DIR DATA_DIR

#include "editor_window.h"
#include "semester_window.h"
#include "preview.h"
#include "registry.h"
#include "test_certificates.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>

#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Answers the windows' dialogs from a script so that no real dialog opens. Each question for a
// file, folder, certificate or password takes the next queued answer, whatever its kind, so
// answers must be queued in the order the window asks. Yes-or-no questions get a fixed answer and
// warnings are dropped, since a modal box would stop a run nobody is watching.
class GuideDialogs : public efin::IFileDialogs {
 public:
  // Assigning a new list also drops answers left unused by the previous step.
  std::deque<std::optional<std::string>> answers;
  std::optional<std::string> Save(QWidget*, const std::string&, const std::string&) override {
    return Next();
  }
  std::optional<std::string> Open(QWidget*, const std::string&) override { return Next(); }
  std::optional<std::string> Folder(QWidget*, const std::string&) override { return Next(); }
  std::optional<std::string> Certificate(QWidget*, const std::string&) override { return Next(); }
  std::optional<std::string> Password(QWidget*) override { return Next(); }
  CloseAnswer AskDiscard(QWidget*) override { return CloseAnswer::kDiscard; }
  StaleAnswer AskStaleTables(QWidget*) override { return StaleAnswer::kRegenerate; }
  bool Confirm(QWidget*, const QString&, const QString&) override { return true; }
  void Warn(QWidget*, const QString&, const QString&) override {}

 private:
  std::optional<std::string> Next() {
    // With nothing queued the dialog returns no value.
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

void Wait(int ms) {
  // A nested event loop keeps timers, painting and signals going during the wait; a plain sleep
  // would freeze the window.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void Shot(QWidget& window, const QString& file) {
  // Gives pending layout and painting time to finish before the window is grabbed.
  Wait(300);
  window.grab().save(file);
}

void Click(QWidget& window, const char* button) {
  // `button` must be the object name of a QPushButton inside the window.
  window.findChild<QPushButton*>(button)->click();
}

// One editor's window at its default size, its dialogs answered from `dialogs->answers`.
struct GuideWindow {
  GuideWindow(efin::FormSpec spec, std::unique_ptr<efin::IEventForm> form)
      : dialogs(new GuideDialogs), window(std::move(spec), std::move(form), Parts(dialogs)) {
    window.resize(1002, 640);
    window.show();
  }
  // The editor `program` in its first layout version.
  explicit GuideWindow(std::string_view program)
      : dialogs(new GuideDialogs),
        window(efin::events::EditorNamed(program).editions(), "", Parts(dialogs)) {
    window.resize(1002, 640);
    window.show();
  }
  // Opens `file` with "Abrir" ("Carregar" where "Abrir" only shows) and brings page `page` of
  // the event's pages to the front.
  void Open(const std::string& file, int page) {
    // Queued before the click, because click() runs the button's handler before it returns.
    dialogs->answers = {file};
    Click(window, window.Form().Carrega() ? "ButtonCarregar" : "Button12");
    // The outer tabs come first, then the inner ones that hold the event's pages.
    window.findChild<QTabWidget*>("PageControl25")->setCurrentIndex(1);
    window.findChild<QTabWidget*>("PageControl2")->setCurrentIndex(page);
  }
  static efin::WindowParts Parts(GuideDialogs* dialogs) {
    efin::WindowParts parts;
    // The window's parts take ownership here, so the raw pointer kept in GuideWindow must not be
    // deleted and is good only while the window lives.
    parts.dialogs.reset(dialogs);
    return parts;
  }
  // Clicks "Próximo item" `times` times on the bar of a list page.
  void NextItem(const char* control, const char* caption, int times) {
    // The bar is found by the list's number: for list 7 the object name is "ItemBar7".
    const int list = window.Tables().ListId(control, caption);
    window.BuildHiddenPages();  // the bar's page may not have been shown yet
    auto* next = window.findChild<QWidget*>(QStringLiteral("ItemBar%1").arg(list))
                     ->findChild<QToolButton*>("ProximoItem");
    // Counts steps from the item on show, so from the first item 1 brings the second and 2 the
    // third.
    for (int i = 0; i < times; ++i) next->click();
  }
  // Has to be declared before `window`: members are initialised in this order, and the window's
  // initialiser already uses this pointer.
  GuideDialogs* dialogs;  // owned by the window
  efin::EditorWindow window;
};


// Gives an empty string when the file cannot be opened.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // function returns.
  std::ofstream(path, std::ios::binary) << text;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from`, such as "a"
  // replaced by "aa", does not loop for ever. `from` must not be empty.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string IdOf(int n) {
  // Pads to 18 digits: IdOf(11) is "ID", sixteen zeros and "11", twenty characters in all.
  // EventAnswer relies on this fixed length.
  const std::string digits = std::to_string(n);
  return "ID" + std::string(18 - digits.size(), '0') + digits;
}

void WaitIdle(efin::SemesterWindow& w) {
  QElapsedTimer timer;
  timer.start();
  // Events are processed at least once before Busy() is asked, so work that starts from a queued
  // event gets the chance to begin. The wait gives up after 60 seconds and the run goes on.
  do {
    for (int k = 0; k < 5; ++k) QApplication::processEvents(QEventLoop::AllEvents, 20);
  } while (w.Busy() && timer.elapsed() < 60000);
}

// The authority's answer to an event, as its return says it.
std::string EventAnswer(const std::string& id, const std::string& receipt) {
  char processed[32];
  // An hour ahead of now, so the answer is dated later than the signatures made during this run.
  // It is formatted from UTC to match the final "Z".
  const std::time_t later = std::time(nullptr) + 3600;
  std::tm utc{};
  gmtime_r(&later, &utc);
  std::strftime(processed, sizeof processed, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // An empty receipt means refusal: return code 1 with one occurrence. Otherwise the code is 0 and
  // the receipt number is included.
  const std::string status =
      receipt.empty()
          ? "<status><cdRetorno>1</cdRetorno><descRetorno>Erro</descRetorno><dadosRegistroOcorrenciaEvento>"
            "<ocorrencias><tipo>1</tipo><localizacaoErroAviso>/eFinanceira/evtMovOpFin/ideDeclarado"
            "</localizacaoErroAviso><codigo>MS0030</codigo><descricao>Declarado não cadastrado"
            "</descricao></ocorrencias></dadosRegistroOcorrenciaEvento></status>"
          : "<status><cdRetorno>0</cdRetorno><descRetorno>Sucesso</descRetorno></status>"
            "<dadosReciboEntrega><numeroRecibo>" + receipt + "</numeroRecibo></dadosReciboEntrega>";
  // substr(7) drops "ID" and the first five digits, leaving thirteen. IdOf(11) thus becomes
  // "IDRET" followed by eleven zeros and "11", which stays distinct for the small numbers used
  // here.
  return "<eFinanceira xmlns=\"http://www.eFinanceira.gov.br/schemas/retornoEvento/v1_2_0\"><retornoEvento "
         "id=\"IDRET" + id.substr(7) + "\"><identificacaoEmpresaDeclarante><cnpjEmpresaDeclarante>11222333000181"
         "</cnpjEmpresaDeclarante></identificacaoEmpresaDeclarante><dadosRecepcaoEvento><dhProcessamento>" +
         std::string(processed) + "</dhProcessamento><tipoEvento>001</tipoEvento><idEvento>" + id +
         "</idEvento><hash>x</hash></dadosRecepcaoEvento>" + status + "</retornoEvento></eFinanceira>";
}

// A cooperative's first half of 2026 in the semester window: the files made, signed, packed,
// answered (one refused), the closing made; a picture at each step.
void SemesterShots(const QString& out, const std::string& data, const std::string& work) {
  // The steps below build on one another: files are written, opened, signed and packed, the answer
  // is read back, and the closing is made last. Each step needs the state left by the one before.
  const std::string folder = work + "/semestre-2026-1";
  QDir().mkpath(QString::fromStdString(folder));
  const char* const people[][2] = {{"52998224725", "Maria da Conceição"}, {"11144477735", "João Pereira"},
                                   {"12345678909", "Ana Beatriz Lima"}, {"98765432100", "Carlos Eduardo Souza"}};
  std::vector<std::string> movements;
  WriteText(folder + "/abertura.xml", [&] {
    std::string t = ReadText(data + "/editions/opening-v1_2_1/realistic.xml");
    Replace(t, "ID000000000000000001", IdOf(1));
    return t;
  }());
  // Incremented before use, so the 24 movements (six months of four people) get numbers 11 to 34,
  // clear of the opening's 1.
  int id = 10;
  for (int month = 1; month <= 6; ++month)
    for (const auto& person : people) {
      std::string t = ReadText(data + "/editions/movement-v1_2_1/realistic.xml");
      const std::string m = "20260" + std::to_string(month);
      // The replacements look for the exact text of the sample file; if the sample changes, a text
      // no longer found is left as it is and the movements would repeat its values.
      Replace(t, "ID000000000000000001", IdOf(++id));
      Replace(t, "<anoMesCaixa>202601</anoMesCaixa>", "<anoMesCaixa>" + m + "</anoMesCaixa>");
      Replace(t, "<NIDeclarado>52998224725</NIDeclarado>", std::string("<NIDeclarado>") + person[0] + "</NIDeclarado>");
      Replace(t, "<NomeDeclarado>Maria da Conceicao</NomeDeclarado>",
              std::string("<NomeDeclarado>") + person[1] + "</NomeDeclarado>");
      const std::string name = folder + "/mes" + std::to_string(month) + "-" + IdOf(id) + ".xml";
      WriteText(name, t);
      movements.push_back(IdOf(id));
    }
  efin::testing::TestCertificate certificate;
  certificate.holder = "COOPERATIVA EXEMPLO:11222333000181";
  efin::testing::WritePkcs12(work + "/cooperativa.pfx", certificate);
  // A second certificate, so the answer is signed by a different holder from the one who signs the
  // events.
  efin::testing::TestCertificate authority;
  authority.holder = "RECEITA FEDERAL DO BRASIL:00394460000141";
  efin::testing::WritePkcs12(work + "/receita.pfx", authority);
  // `returns` and `report` are captured by reference below and must be declared before the window,
  // so that they outlive it. A value assigned later is seen when the window asks.
  std::vector<std::string> returns;
  std::string report;
  efin::SemesterParts parts;
  parts.chooseFolder = [folder] { return folder; };
  parts.chooseCertificate = [&]() -> std::optional<std::pair<std::string, std::string>> {
    return std::pair{work + "/cooperativa.pfx", certificate.password};
  };
  parts.chooseReturns = [&] { return returns; };
  parts.chooseReport = [&] { return report; };
  parts.openInEditor = [](const std::string&, const std::string&, bool) {};
  efin::SemesterWindow w(parts);
  w.resize(1280, 800);
  w.show();
  w.OpenFolder(folder);
  // The window's work may continue after a call returns, so each action is followed by WaitIdle; a
  // picture taken earlier could show it half done.
  WaitIdle(w);
  Shot(w, out + "/14-semestre-aberto.png");
  w.Sign();
  WaitIdle(w);
  w.MakeBatches();
  WaitIdle(w);
  Shot(w, out + "/15-semestre-lotes.png");
  // The authority's answer: every event accepted but one.
  std::string answers;
  int receipt = 0;
  // The opening's answer gets an id ending in "00". The movements' ids end in "1", so the two
  // cannot coincide.
  for (const std::string& event : {IdOf(1)})
    answers += "<evento id=\"IDE" + std::string(16, '0') + "0\">" + EventAnswer(event, "1234567-01-001-2026-0000001") + "</evento>";
  for (const std::string& event : movements) {
    ++receipt;
    // For receipt 7 this gives "1234567-01-007-2026-1000007": the middle group is padded to three
    // digits and the last starts above one million, away from the opening's 0000001.
    const std::string number = "1234567-01-" + std::string(3 - std::to_string(receipt % 1000).size(), '0') +
                               std::to_string(receipt % 1000) + "-2026-" + std::to_string(1000000 + receipt);
    // Index 5 is the sixth movement, the second person in February, with event number 16. Its
    // empty receipt makes EventAnswer write a refusal.
    answers += "<evento id=\"IDE" + std::string(16 - std::to_string(receipt).size(), '0') +
               std::to_string(receipt) + "1\">" + EventAnswer(event, event == movements[5] ? "" : number) + "</evento>";
  }
  std::string batchReturn =
      "<eFinanceira xmlns=\"http://www.eFinanceira.gov.br/schemas/retornoLoteEventosAssincrono/v1_0_0\">"
      "<retornoLoteEventosAssincrono id=\"IDLOTE000000000001\"><cnpjDeclarante>11222333000181</cnpjDeclarante>"
      "<status><cdResposta>2</cdResposta><descResposta>Lote processado</descResposta></status><retornoEventos>" +
      answers + "</retornoEventos></retornoLoteEventosAssincrono></eFinanceira>";
  // rfind is needed because every answer inside has its own closing eFinanceira tag; the signature
  // belongs before the last one, which closes the batch return.
  batchReturn.insert(batchReturn.rfind("</eFinanceira>"), efin::testing::SignatureTemplate("IDLOTE000000000001"));
  try {
    WriteText(work + "/retorno-lote-001.xml",
              efin::testing::XmlsecSign(batchReturn, work + "/receita.pfx", "retornoLoteEventosAssincrono", work));
  } catch (const std::exception& e) {
    // A signing failure is reported and the remaining pictures are still attempted.
    std::fprintf(stderr, "guide_shots: %s\n", e.what());
  }
  // Set before ReadReturns, which gets its file names through chooseReturns.
  returns = {work + "/retorno-lote-001.xml"};
  w.ReadReturns();
  WaitIdle(w);
  Shot(w, out + "/16-semestre-retornos.png");
  w.StateFilter()->setCurrentText(QStringLiteral("recusado"));
  Wait(100);
  Shot(w, out + "/17-semestre-recusado.png");
  // Puts the filter back to its first entry, so the search that follows is not limited to refused
  // events.
  w.StateFilter()->setCurrentIndex(0);
  // Typed without accents, while the files hold "Maria da Conceição".
  w.Search()->setText(QStringLiteral("conceicao"));
  Wait(100);
  Shot(w, out + "/18-semestre-busca.png");
  // Cleared so that the closing is pictured with the full list, not the search result.
  w.Search()->clear();
  w.MakeClosing();
  WaitIdle(w);
  Shot(w, out + "/19-semestre-fechamento.png");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const QString out = argv[1];
  const std::string data = argv[2];
  // Moves the standard paths to Qt's test locations, keeping the run away from the user's own
  // settings. It has to precede the first window, which may read them.
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  efin::InstallPortugueseTranslations(app);
  QDir().mkpath(out);
  const std::string work = QDir::tempPath().toStdString() + "/efin-guia";
  // Files left by a run that stopped early would mix with the new ones, above all in the semester
  // folder, which is opened as a whole.
  QDir(QString::fromStdString(work)).removeRecursively();
  QDir().mkpath(QString::fromStdString(work));

  {  // movement-editor: the tables, then "Validar"
    // Each picture group has its own block, so its window and dialogs are destroyed before the
    // next ones are made.
    GuideWindow guide(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
    efin::EditorWindow& window = guide.window;
    Shot(window, out + "/1-tabelas.png");
    Click(window, "Button10");
    Click(window, "ButtonValidar");
    Shot(window, out + "/2-validar.png");
  }
  {  // sponsor-editor: realistic values, "Assinar", "2.Salvar", "Abrir"
    GuideWindow guide(efin::events::EditorNamed("sponsor").spec(), efin::events::EditorNamed("sponsor").form());
    efin::EditorWindow& window = guide.window;
    GuideDialogs* dialogs = guide.dialogs;
    efin::testing::TestCertificate certificate;
    certificate.holder = "EMPRESA EXEMPLO LTDA:11222333000181";
    efin::testing::WritePkcs12(work + "/certificado.pfx", certificate);
    dialogs->answers = {data + "/editions/sponsor-v1_0_1/realistic.xml"};
    Click(window, "Button12");  // "Abrir" fills the tables
    window.findChild<QTabWidget*>("PageControl25")->setCurrentIndex(1);
    window.findChild<QTabWidget*>("PageControl2")->setCurrentIndex(2);
    Shot(window, out + "/3-abrir.png");
    Click(window, "Button10");
    // Two answers, taken in the order they are asked for: the certificate file, then its password.
    dialogs->answers = {work + "/certificado.pfx", certificate.password};
    Click(window, "ButtonAssinar");
    dialogs->answers = {work + "/ID000000000000000001-EvCadPatrocinado.xml"};
    Click(window, "Button11");
    Shot(window, out + "/4-assinar-salvar.png");
  }
  {  // movement-editor: a file with two accounts loaded with "Carregar", the second one shown
    GuideWindow guide(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
    efin::EditorWindow& window = guide.window;
    guide.dialogs->answers = {data + "/movement-items.xml"};
    Click(window, "ButtonCarregar");
    window.findChild<QTabWidget*>("PageControl25")->setCurrentIndex(1);
    window.findChild<QTabWidget*>("PageControl2")->setCurrentIndex(3);
    window.findChild<QTabWidget*>("PageControl8")->setCurrentIndex(1);
    window.findChild<QTabWidget*>("PageControl9")->setCurrentIndex(0);
    // One step from the first account shows the second.
    guide.NextItem("PageControl7", "Conta[x]", 1);
    Shot(window, out + "/5-duas-contas.png");
  }
  {  // closing-editor: three months of a closing opened with "Abrir"
    GuideWindow guide(efin::events::EditorNamed("closing").spec(), efin::events::EditorNamed("closing").form());
    efin::EditorWindow& window = guide.window;
    guide.dialogs->answers = {data + "/closing-items.xml"};
    Click(window, "Button12");
    window.findChild<QTabWidget*>("PageControl25")->setCurrentIndex(1);
    window.findChild<QTabWidget*>("PageControl2")->setCurrentIndex(4);
    window.findChild<QTabWidget*>("PageControl4")->setCurrentIndex(1);
    // Two steps from the first month show the third.
    guide.NextItem("PageControl4", "FechamentoMes[x]", 2);
    Shot(window, out + "/6-tres-meses.png");
  }
  // A semester from the start: the declarant, the opening, the version in production, an
  // exclusion, and the pension, annual and RERCT events; each editor with its realistic file
  // open at a page.
  const struct {
    // Must be a name EditorNamed knows; the page is an index into PageControl2, counted from 0.
    const char* program;
    const char* file;  // below the data folder
    int page;
    const char* shot;
  } opened[] = {
      {"declarant-editor", "/editions/declarant-v1_2_0/realistic.xml", 2, "/7-cadastro-declarante.png"},
      {"opening-editor", "/editions/opening-v1_2_1/realistic.xml", 4, "/8-abertura.png"},
      {"movement-editor", "/editions/movement-v1_2_1/realistic.xml", 2, "/9-leiaute-em-producao.png"},
      {"exclusion-editor", "/editions/exclusion-v1_2_0/realistic.xml", 2, "/10-exclusao.png"},
      {"pension-editor", "/editions/pension-v1_2_5/realistic.xml", 3, "/11-previdencia.png"},
      {"annual-movement-editor", "/editions/annual-v1_2_2/realistic.xml", 3, "/12-movimento-anual.png"},
      {"rerct-editor", "/editions/rerct-v1_2_0/realistic.xml", 3, "/13-rerct.png"},
  };
  for (const auto& o : opened) {
    GuideWindow guide(o.program);
    guide.Open(data + o.file, o.page);
    // The movement's page of its accounts in the version in production.
    if (std::string_view(o.program) == "movement-editor")
      guide.window.findChild<QTabWidget*>("PageControl3")->setCurrentIndex(2);
    Shot(guide.window, out + o.shot);
  }
  SemesterShots(out, data, work);
  // Removes the working copies together with the test certificates once the pictures are saved.
  QDir(QString::fromStdString(work)).removeRecursively();
  return 0;
}
