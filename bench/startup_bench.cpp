// Start-up: from process start to the main window shown and idle, and resident memory then,
// for each editor beside a minimal Qt Widgets window with a tab control. Headless.
//
// Without arguments it is the driver: it starts itself once per window and run, passing the
// launch instant, and prints medians.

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
#include <vector>

extern char** environ;

namespace {

long long NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

std::unique_ptr<QWidget> MakeWindow(const std::string& kind) {
  for (const efin::events::EditorEntry& e : efin::events::Editors())
    if (kind == e.name) return std::make_unique<efin::EditorWindow>(e.spec(), e.form());
  auto window = std::make_unique<QMainWindow>();
  auto* tabs = new QTabWidget(window.get());
  tabs->addTab(new QLabel("a"), "A");
  tabs->addTab(new QLabel("b"), "B");
  window->setCentralWidget(tabs);
  window->resize(1002, 640);
  return window;
}

int Child(const std::string& kind, long long launchedNs) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  int argc = 1;
  char name[] = "startup_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  auto window = MakeWindow(kind);
  window->show();
  QTimer::singleShot(0, [&] {
    std::printf("%.3f %ld %d\n", (NowNs() - launchedNs) / 1e6, efin::testing::ResidentKb(),
                window->findChild<QWidget*>("WebBrowser1") != nullptr ? 1 : 0);
    app.quit();
  });
  return app.exec();
}

struct Figures {
  double ms;
  long kb;
};

Figures Median(const std::string& self, const std::string& kind, int runs) {
  std::vector<double> ms;
  std::vector<long> kb;
  for (int i = 0; i < runs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return {0, 0};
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
    if (n > 0 && std::sscanf(buf, "%lf %ld %d", &t, &k, &browser) == 3) {
      ms.push_back(t);
      kb.push_back(k);
      if (browser) std::printf("  (%s created the browser at start)\n", kind.c_str());
    }
  }
  if (ms.empty()) return {0, 0};
  std::sort(ms.begin(), ms.end());
  std::sort(kb.begin(), kb.end());
  return {ms[ms.size() / 2], kb[kb.size() / 2]};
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
  std::printf("%-18s %10s %10s %10s %10s\n", "window", "ms", "x floor", "RSS MB", "x floor");
  std::printf("%-18s %10.1f %10s %10.1f %10s\n", "minimal Qt window", floor.ms, "",
              floor.kb / 1024.0, "");
  for (const efin::events::EditorEntry& e : efin::events::Editors()) {
    const Figures f = Median(self, std::string(e.name).c_str(), runs);
    std::printf("%-18s %10.1f %10.2f %10.1f %10.2f\n", std::string(e.program).c_str(),
                f.ms, f.ms / floor.ms, f.kb / 1024.0, static_cast<double>(f.kb) / floor.kb);
  }
  return 0;
}
