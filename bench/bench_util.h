#pragma once

// Timing for the benchmarks; the editor harness and the process helpers come from the test
// support library.

#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace efin::bench {

using Seconds = double;

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  Seconds Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Median and spread (10th and 90th percentiles) of repeated runs.
struct Spread {
  double p10, median, p90;
};
inline Spread Summarise(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  auto at = [&](double q) { return runs[static_cast<std::size_t>(q * (runs.size() - 1))]; };
  return {at(0.1), at(0.5), at(0.9)};
}

}  // namespace efin::bench
