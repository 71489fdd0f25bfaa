/*
 * Paints a progress line on standard error: Step redraws it in place after a carriage return, and
 * Clear, which the destructor also runs, wipes it if drawn.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace efin::tools {

Progress::Progress(std::size_t total)
    : total_(total == 0 ? 1 : total),
      known_(total > 0),
      start_(std::chrono::steady_clock::now()),
      terminal_(isatty(2) != 0) {}

Progress::~Progress() {
  Clear();
}

void Progress::Clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  drawn_ = false;
}

void Progress::Step(std::size_t done) {
  if (!terminal_) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (elapsed < 1.0) return;
  shown_ = drawn_ = true;
  if (!known_) {
    std::fprintf(stderr, "\r%zu arquivo(s)", done);
    return;
  }
  // Integer division rounds down: 50 of 200 fills 30 * 50 / 200 = 7 cells. done must not exceed
  // total_, or the unsigned width - filled wraps around.
  const std::size_t width = 30, filled = width * done / total_;
  std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
               std::string(width - filled, ' ').c_str(), done, total_);
}

}  // namespace efin::tools
