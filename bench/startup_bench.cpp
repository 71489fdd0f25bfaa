// Start-up: from process start to the main window shown and idle, and resident memory then,
// for each editor beside a minimal Qt Widgets window with a tab control. Headless.
//
// Without arguments it is the driver: it starts itself once per window and run, passing the
// launch instant, and prints medians, with where the time goes: the process and QApplication
// ("app"), the editor's editions and the choice of the one to open ("editions"), the window's
// construction with that edition's form and first pages ("window"), and showing it until idle.

#include "editor_window.h"
#include "bench_util.h"
#include "registry.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The phases of one start, in milliseconds.
struct Phases {
  double app = 0, form = 0, window = 0, shown = 0;
};

std::unique_ptr<QWidget> MakeWindow(const std::string& kind, Phases& phases) {
  for (const efin::events::EditorEntry& e : efin::events::Editors()) {
    if (kind != e.name) continue;
    // As the editor starts: its editions listed, the one to open chosen from the settings, the
    // window made with that one, the declarant's profile put in.
    const long long start = NowNs();
    std::vector<efin::LayoutEdition> editions = efin::EveryEdition(e.editions());
    const std::string version = efin::StartingVersion(editions);
    const long long described = NowNs();
    auto window = std::make_unique<efin::EditorWindow>(std::move(editions), version);
    window->UseProfile();
    phases.form = (described - start) / 1e6;
    phases.window = (NowNs() - described) / 1e6;
    return window;
  }
  const long long start = NowNs();
  auto window = std::make_unique<QMainWindow>();
  auto* tabs = new QTabWidget(window.get());
  tabs->addTab(new QLabel("a"), "A");
  tabs->addTab(new QLabel("b"), "B");
  window->setCentralWidget(tabs);
  window->resize(1002, 640);
  phases.window = (NowNs() - start) / 1e6;
  return window;
}

int Child(const std::string& kind, long long launchedNs) {
  int argc = 1;
  char name[] = "startup_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  // The editors' own settings, read as an editor reads them.
  QCoreApplication::setOrganizationName(QStringLiteral("efin"));
  QCoreApplication::setApplicationName(QStringLiteral("editores-e-financeira"));
  Phases phases;
  const long long appReady = NowNs();
  phases.app = (appReady - launchedNs) / 1e6;
  auto window = MakeWindow(kind, phases);
  const long long built = NowNs();
  window->show();
  QTimer::singleShot(0, [&] {
    const long long now = NowNs();
    phases.shown = (now - built) / 1e6;
    std::printf("%.3f %ld %d %.3f %.3f %.3f %.3f\n", (now - launchedNs) / 1e6,
                efin::testing::ResidentKb(),
                window->findChild<QWidget*>("WebBrowser1") != nullptr ? 1 : 0, phases.app,
                phases.form, phases.window, phases.shown);
    app.quit();
  });
  return app.exec();
}

struct Figures {
  double ms;
  long kb;
  Phases phases;  // each phase's median
};

Figures Median(const std::string& self, const std::string& kind, int runs) {
  std::vector<double> ms, app, form, window, shown;
  std::vector<long> kb;
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return {0, 0, {}};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string launched = std::to_string(NowNs());
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(kind.c_str()),
                               const_cast<char*>(launched.c_str()), nullptr};
    pid_t pid = 0;
    posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    close(fds[1]);
    char buf[256] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    double t = 0;
    long k = 0;
    int browser = 0;
    Phases p;
    if (n > 0 && std::sscanf(buf, "%lf %ld %d %lf %lf %lf %lf", &t, &k, &browser, &p.app, &p.form,
                             &p.window, &p.shown) == 7) {
      ms.push_back(t);
      kb.push_back(k);
      app.push_back(p.app);
      form.push_back(p.form);
      window.push_back(p.window);
      shown.push_back(p.shown);
      if (browser) std::printf("  (%s created the browser at start)\n", kind.c_str());
    }
  }
  if (ms.empty()) return {0, 0, {}};
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::sort(kb.begin(), kb.end());
  return {median(ms), kb[kb.size() / 2],
          {median(app), median(form), median(window), median(shown)}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) return Child(argv[1], std::stoll(argv[2]));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  const int runs = 7;
  const Figures floor = Median(self, "minimal", runs);
  std::printf("Start-up to window shown and idle (median of %d runs, headless)  goal: 1.5x\n",
              runs);
  std::printf("%-22s %10s %10s %10s %10s\n", "window", "ms", "x floor", "RSS MB", "x floor");
  std::printf("%-22s %10.1f %10s %10.1f %10s\n", "minimal Qt window", floor.ms, "",
              floor.kb / 1024.0, "");
  std::vector<std::pair<std::string, Phases>> breakdown = {{"minimal Qt window", floor.phases}};
  for (const efin::events::EditorEntry& e : efin::events::Editors()) {
    const Figures f = Median(self, std::string(e.name).c_str(), runs);
    std::printf("%-22s %10.1f %10.2f %10.1f %10.2f\n", std::string(e.program).c_str(),
                f.ms, f.ms / floor.ms, f.kb / 1024.0, static_cast<double>(f.kb) / floor.kb);
    breakdown.emplace_back(std::string(e.program), f.phases);
  }
  // Where the time goes (medians of each phase, so they need not add up to the total): the
  // process and QApplication; the edition's description parsed and its form built; the window
  // constructed (pages, grids, item bars); shown until the event loop is idle.
  std::printf("\nWhere start-up goes (ms, median of each phase)\n");
  std::printf("%-22s %10s %10s %10s %10s\n", "window", "app", "editions", "window", "shown");
  for (const auto& [name, p] : breakdown)
    std::printf("%-22s %10.1f %10.1f %10.1f %10.1f\n", name.c_str(), p.app, p.form, p.window,
                p.shown);
  return 0;
}
