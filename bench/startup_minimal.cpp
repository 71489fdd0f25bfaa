// The start-up benchmark's floor: a minimal Qt Widgets window (a tab control, as the editors
// have), linked to Qt6Widgets alone. Says when it is shown, as the editors' probe does.
#include "startup_probe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>

#include <cstdlib>

int main(int argc, char** argv) {
  const char* launched = std::getenv("EFIN_STARTUP_PROBE");
  QApplication app(argc, argv);
  QMainWindow window;
  auto* tabs = new QTabWidget(&window);
  tabs->addTab(new QLabel("a"), "A");
  tabs->addTab(new QLabel("b"), "B");
  window.setCentralWidget(tabs);
  window.resize(1002, 640);
  window.show();
  QTimer::singleShot(0, [&] {
    efin::bench::SayStarted(launched != nullptr ? std::atoll(launched) : efin::bench::MonotonicNs());
    app.quit();
  });
  return app.exec();
}
