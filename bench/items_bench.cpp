// Many accounts in movement-editor: "1.Novo" and "Carregar" through the command layer (beside
// libxml2 parsing and freeing the same file alone) and the first "Carregar" through a new
// window, per account, for 1, 100, 1,000 and 10,000 filled accounts, and the window's resident
// memory after loading them. Headless.
//
// Without arguments it is the driver: it starts itself once per count (so each count's memory
// is measured in a fresh process) and prints the table, then compares "1.Novo" per account of
// 100 and 10,000 accounts in one process (`items_bench flat`; `items_bench flat 10000` runs one
// count alone, for a profiler).

#include "editor_window.h"
#include "allocator.h"
#include "bench_util.h"
#include "evtMovOpFinv1_0_1.h"
#include "registry.h"
#include "preview.h"

#include <QApplication>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace efin;
using efin::bench::Stopwatch;

// Every value of one account, each of its lists with one item.
const std::vector<std::tuple<const char*, const char*, const char*>> kAccount = {
    {"ValueListEditor18", "NumProcJud", "00012345620164036100"},
    {"ValueListEditor18", "Vara", "12"},
    {"ValueListEditor18", "SecJud", "3"},
    {"ValueListEditor18", "SubSecJud", "Sao Paulo"},
    {"ValueListEditor18", "DtConcessao", "2016-01-10"},
    {"ValueListEditor18", "DtCassacao", "2016-03-15"},
    {"ValueListEditor20", "Pais", "US"},
    {"ValueListEditor19", "TpConta", "1"},
    {"ValueListEditor19", "SubTpConta", "101"},
    {"ValueListEditor19", "TpNumConta", "OECD605"},
    {"ValueListEditor19", "NumConta", "0001-123456-7"},
    {"ValueListEditor19", "TpRelacaoDeclarado", "1"},
    {"ValueListEditor19", "NoTitulares", "2"},
    {"ValueListEditor19", "DtEncerramentoConta", "2016-01-29"},
    {"ValueListEditor21", "GIIN", "98Q96B.00000.LE.076"},
    {"ValueListEditor21", "TpNI", "1"},
    {"ValueListEditor21", "NIIntermediario", "33000167000101"},
    {"ValueListEditor22", "GIIN", "98Q96B.00000.LE.076"},
    {"ValueListEditor22", "CNPJ", "12345678000195"},
    {"ValueListEditor23", "TotCreditos", "1500,00"},
    {"ValueListEditor23", "TotDebitos", "250,75"},
    {"ValueListEditor23", "TotCreditosMesmaTitularidade", "0,00"},
    {"ValueListEditor23", "TotDebitosMesmaTitularidade", "0,00"},
    {"ValueListEditor23", "VlrUltDia", "-120,40"},
    {"ValueListEditor24", "TotPgtosAcum", "300,00"},
    {"ValueListEditor28", "TpPgto", "1"},
};

// Shows nothing: the benchmark measures the form, not the browser.
class NoPreview : public Preview {
 public:
  void ShowFile(const QString&) override {}
};

class AnswerDialogs : public IFileDialogs {
 public:
  explicit AnswerDialogs(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> Save(QWidget*, const std::string&, const std::string&) override {
    return path_;
  }
  std::optional<std::string> Open(QWidget*, const std::string&) override { return path_; }
  CloseAnswer AskDiscard(QWidget*) override { return CloseAnswer::kDiscard; }
  StaleAnswer AskStaleTables(QWidget*) override { return StaleAnswer::kSaveBuilt; }
  bool Confirm(QWidget*, const QString&, const QString&) override { return true; }
  void Warn(QWidget*, const QString&, const QString&) override {}
  std::optional<std::string> Folder(QWidget*, const std::string&) override { return {}; }
  std::optional<std::string> Certificate(QWidget*, const std::string&) override { return {}; }
  std::optional<std::string> Password(QWidget*) override { return {}; }

 private:
  std::string path_;
};

// `n` accounts, every one filled, each with its own number.
void FillAccounts(testing::Editor& editor, int n) {
  for (const auto& [table, key, value] : kAccount) editor.Set(table, key, value);
  const int conta = editor.tables.ListId("PageControl7", "Conta[x]");
  for (int k = 1; k < n; ++k) editor.tables.Add(conta);
  auto& accounts =
      editor.tables.Top().lists[static_cast<std::size_t>(editor.tables.IndexInParent(conta))].items;
  for (int k = 1; k < n; ++k) accounts[static_cast<std::size_t>(k)] = accounts[0];
  for (int k = 0; k < n; ++k) {
    editor.tables.Show(conta, k);
    editor.Set("ValueListEditor19", "NumConta", "0001-" + std::to_string(100000 + k));
  }
}

// The file "2.Salvar" writes for `n` accounts.
void WriteAccounts(int n, const std::string& file) {
  testing::Editor editor(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
  editor.view.keepAll = false;
  editor.view.answerAll = file;
  FillAccounts(editor, n);
  editor.commands.Novo();
  editor.commands.Salvar();
}

// The steady state, as a person working on one declaration meets it: two runs first, so the
// heap has been grown and freed once, then the median.
template <class Run>
double MedianSeconds(int times, Run run) {
  run();
  run();
  std::vector<double> runs;
  for (int i = 0; i < times; ++i) {
    Stopwatch sw;
    run();
    runs.push_back(sw.Elapsed());
  }
  return bench::Summarise(runs).median;
}

// One count, in this process: "n novo_us carregar_us window_ms window_kb". The window loads
// first, into a heap nothing has used yet, so its growth is its own.
int Measure(int n, int argc, char** argv) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("efin-items-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "contas.xml").string();
  const int times = n <= 100 ? 21 : n <= 1000 ? 7 : 5;
  // Written by a child, so this process's heap is fresh for the window.
  const pid_t writer = fork();
  if (writer == 0) {
    WriteAccounts(n, file);
    _exit(0);
  }
  int status = 0;
  if (writer < 0 || waitpid(writer, &status, 0) != writer || status != 0) return 1;
  double inWindow = 0;
  long grown = 0;
  if (std::getenv("EFIN_BENCH_NO_WINDOW") == nullptr) {
    QApplication app(argc, argv);
    WindowParts parts;
    parts.dialogs = std::make_unique<AnswerDialogs>(file);
    parts.clock = std::make_unique<testing::FixedTimeStamp>();
    parts.preview = new NoPreview;
    EditorWindow window(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form(), std::move(parts));
    window.show();
    app.processEvents();
    const long before = testing::ResidentKb();
    Stopwatch sw;
    window.CarregarClick();
    app.processEvents();
    inWindow = sw.Elapsed();
    grown = testing::ResidentKb() - before;
    if (window.Tables().Count(window.Tables().ListId("PageControl7", "Conta[x]")) != n) {
      std::fprintf(stderr, "the window did not load %d accounts\n", n);
      return 1;
    }
  }

  double novo = 0, carregar = 0, parse = 0;
  {
    testing::Editor editor(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
    editor.view.keepAll = false;
    FillAccounts(editor, n);
    novo = MedianSeconds(times, [&] { editor.commands.Novo(); });
    const int conta = editor.tables.ListId("PageControl7", "Conta[x]");
    testing::Editor loader(efin::events::EditorNamed("movement").spec(), efin::events::EditorNamed("movement").form());
    loader.view.keepAll = false;
    loader.view.answerAll = file;
    carregar = MedianSeconds(times, [&] { loader.commands.Carregar(); });
    parse = MedianSeconds(times, [&] {
      auto doc = core::LoadEventDocument<evtMovOpFinv1_0_1::TXMLEFinanceira>(file);
    });
    if (loader.tables.Count(conta) != n ||
        loader.view.log.back().find("carregado com sucesso") == std::string::npos) {
      std::fprintf(stderr, "Carregar of %d accounts failed\n", n);
      return 1;
    }
  }
  std::filesystem::remove_all(dir);
  std::printf("%d %.3f %.3f %.3f %.3f %ld\n", n, novo * 1e6 / n, carregar * 1e6 / n,
              parse * 1e6 / n, inWindow * 1e3, grown);
  return 0;
}

// "1.Novo" per account with 100 and with 10,000 accounts, the two editors taking turns in one
// process, each keeping its fastest run: a slow spell of the machine then falls on both alike,
// where runs minutes apart in their own processes differ by more than what is measured.
// With `only` set, runs that count alone many times (for a profiler).
int Flatness(bool current, int only = 0) {
  auto filled = [current](int n) {
    auto editor = std::make_unique<testing::Editor>(efin::events::EditorNamed("movement").editions(),
                                                    current ? "v1_2_1" : "v1_0_1");
    editor->view.keepAll = false;
    FillAccounts(*editor, n);
    editor->commands.Novo();
    return editor;
  };
  if (only > 0) {
    auto editor = filled(only);
    for (int run = 0; run < 1500000 / only; ++run) editor->commands.Novo();
    return 0;
  }
  auto small = filled(100);
  auto large = filled(10000);
  double fastestSmall = 1e9, fastestLarge = 1e9;
  for (int round = 0; round < 15; ++round) {
    for (int k = 0; k < 10; ++k) {
      Stopwatch sw;
      small->commands.Novo();
      fastestSmall = std::min(fastestSmall, sw.Elapsed() / 100);
    }
    Stopwatch sw;
    large->commands.Novo();
    fastestLarge = std::min(fastestLarge, sw.Elapsed() / 10000);
  }
  std::printf(
      "1.Novo of layout %s taking turns in one process (fastest of 150 and of 15 runs): %.2f "
      "us/acct with 100 accounts, %.2f with 10,000: %.2fx (goal: within 1.2x)\n",
      current ? "v1_2_1" : "v1_0_1", fastestSmall * 1e6, fastestLarge * 1e6,
      fastestLarge / fastestSmall);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  core::TuneAllocatorForLargeDocuments();  // as the editors start
  const int only = argc > 2 ? std::atoi(argv[2]) : 0;
  if (argc > 1 && std::string(argv[1]) == "flat") return Flatness(false, only);
  if (argc > 1 && std::string(argv[1]) == "flat-current") return Flatness(true, only);
  if (argc > 1) return Measure(std::atoi(argv[1]), argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::printf("movement-editor with many accounts (release build; each account fully filled)\n");
  std::printf("%8s %15s %17s %15s %19s %18s %8s\n", "accounts", "1.Novo us/acct",
              "Carregar us/acct", "(parse+free)", "window Carregar ms", "window +memory KB",
              "KB/acct");
  double per100Novo = 0, per100Carregar = 0;
  for (int n : {1, 100, 1000, 10000}) {
    const std::string count = std::to_string(n);
    std::string command = std::string("\"") + argv[0] + "\" " + count;
    FILE* child = popen(command.c_str(), "r");
    char line[256] = {};
    const bool got = child != nullptr && std::fgets(line, sizeof line, child) != nullptr;
    if (child == nullptr || pclose(child) != 0 || !got) {
      std::printf("%8d failed\n", n);
      return 1;
    }
    int shown = 0;
    double novo = 0, carregar = 0, parse = 0, window = 0;
    long kb = 0;
    std::sscanf(line, "%d %lf %lf %lf %lf %ld", &shown, &novo, &carregar, &parse, &window, &kb);
    std::printf("%8d %15.2f %17.2f %15.2f %19.1f %18ld %8.2f\n", n, novo, carregar, parse, window,
                kb, static_cast<double>(kb) / n);
    if (n == 100) per100Novo = novo, per100Carregar = carregar;
    if (n == 10000)
      std::printf(
          "10,000 vs 100 per account: 1.Novo %.2fx, Carregar %.2fx (goal: within 1.3x); "
          "Carregar of 10,000 in the window: %.0f ms (goal: under 1000)\n",
          novo / per100Novo, carregar / per100Carregar, window);
  }
  std::fflush(stdout);
  for (const char* edition : {"flat", "flat-current"}) {
    const std::string flat = std::string("\"") + argv[0] + "\" " + edition;
    if (std::system(flat.c_str()) != 0) return 1;
  }
  return 0;
}
