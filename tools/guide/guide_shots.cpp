// Makes the screenshots of the user guide (docs/img/) from the real windows, driven the way a
// person would use them. Run by scripts/guide-screenshots.sh under a virtual display.
//   guide_shots OUTPUT_DIR DATA_DIR

#include "editor_window.h"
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
#include <QWebEngineView>

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace {

class GuideDialogs : public efin::IFileDialogs {
 public:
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
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void Shot(QWidget& window, const QString& file) {
  Wait(300);
  window.grab().save(file);
}

void Click(QWidget& window, const char* button) {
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
    dialogs->answers = {file};
    Click(window, window.Form().Carrega() ? "ButtonCarregar" : "Button12");
    window.findChild<QTabWidget*>("PageControl25")->setCurrentIndex(1);
    window.findChild<QTabWidget*>("PageControl2")->setCurrentIndex(page);
  }
  static efin::WindowParts Parts(GuideDialogs* dialogs) {
    efin::WindowParts parts;
    parts.dialogs.reset(dialogs);
    return parts;
  }
  // Clicks "Próximo item" `times` times on the bar of a list page.
  void NextItem(const char* control, const char* caption, int times) {
    const int list = window.Tables().ListId(control, caption);
    window.BuildHiddenPages();  // the bar's page may not have been shown yet
    auto* next = window.findChild<QWidget*>(QStringLiteral("ItemBar%1").arg(list))
                     ->findChild<QToolButton*>("ProximoItem");
    for (int i = 0; i < times; ++i) next->click();
  }
  GuideDialogs* dialogs;  // owned by the window
  efin::EditorWindow window;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const QString out = argv[1];
  const std::string data = argv[2];
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  efin::InstallPortugueseTranslations(app);
  QDir().mkpath(out);
  const std::string work = QDir::tempPath().toStdString() + "/efin-guia";
  QDir(QString::fromStdString(work)).removeRecursively();
  QDir().mkpath(QString::fromStdString(work));

  {  // movement-editor: the tables, then "Validar"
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
    dialogs->answers = {work + "/certificado.pfx", certificate.password};
    Click(window, "ButtonAssinar");
    dialogs->answers = {work + "/ID000000000000000001-EvCadPatrocinado.xml"};
    Click(window, "Button11");
    if (auto* browser = window.findChild<QWebEngineView*>("WebBrowser1")) {
      QEventLoop loop;
      QObject::connect(browser, &QWebEngineView::loadFinished, &loop, &QEventLoop::quit);
      QTimer::singleShot(15000, &loop, &QEventLoop::quit);
      loop.exec();
      Wait(1500);
    }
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
    guide.NextItem("PageControl4", "FechamentoMes[x]", 2);
    Shot(window, out + "/6-tres-meses.png");
  }
  // A semester from the start: the declarant, the opening, the version in production, an
  // exclusion, and the pension, annual and RERCT events; each editor with its realistic file
  // open at a page.
  const struct {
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
  QDir(QString::fromStdString(work)).removeRecursively();
  return 0;
}
