#include "staged_window.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace efin::core {

std::size_t FlushWindow() {
  struct rlimit files {};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 256;
  const rlim_t spare = files.rlim_cur > 256 ? (files.rlim_cur - 256) / 2 : 0;
  return static_cast<std::size_t>(std::clamp<rlim_t>(spare, 1, 256));
}

void ReserveDescriptors(std::size_t workers) {
  // Two for each file of a window waiting for its flush, and those of the files being worked on.
  const std::size_t count = 2 * FlushWindow() + 64 + 4 * workers;
  struct rlimit files {};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  const rlim_t highest = std::min<rlim_t>(count, files.rlim_cur) - 1;
  const int any = open("/", O_PATH | O_CLOEXEC);
  if (any < 0) return;
  const int far = fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(highest));
  if (far >= 0) close(far);
  close(any);
}

}  // namespace efin::core
