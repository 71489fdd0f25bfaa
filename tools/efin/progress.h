#pragma once

#include <chrono>
#include <cstddef>

namespace efin::tools {

// A bar on standard error, shown only on a terminal and only once the run passes a second.
class Progress {
 public:
  // `total` 0: not known (a list read as it goes); the bar then shows the count only.
  explicit Progress(std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void Step(std::size_t done);
  // Takes the bar off the line, so what is printed next starts at its beginning.
  void Clear();

 private:
  std::size_t total_;
  bool known_;
  std::chrono::steady_clock::time_point start_;
  bool terminal_, shown_ = false, drawn_ = false;
};

}  // namespace efin::tools
