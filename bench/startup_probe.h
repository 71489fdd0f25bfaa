#pragma once

// What the start-up benchmark reads from a program it started: the milliseconds since the
// instant it was launched (CLOCK_MONOTONIC, the same for every process) and its proportional
// memory (PSS, from /proc/self/smaps_rollup), as one line on standard output.

#include <cstdio>
#include <cstring>
#include <ctime>

namespace efin::bench {

inline long long MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

inline long ProportionalKb() {
  std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "Pss:", 4) == 0) std::sscanf(line + 4, "%ld", &kb);
  std::fclose(f);
  return kb;
}

inline void SayStarted(long long launchedNs) {
  std::printf("%.3f %ld\n", (MonotonicNs() - launchedNs) / 1e6, ProportionalKb());
  std::fflush(stdout);
}

}  // namespace efin::bench
