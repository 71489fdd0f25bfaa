/*
 * Raw-descriptor input and output for the event files. Both readers open first and then judge the
 * open descriptor with fstat, so the file checked is the very file read even if its name changes
 * hands meanwhile.
 */
#include "plain_file.h"

#include "file_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace efin::filing {

bool OpenPlainFile(const std::string& path, std::ifstream& in) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  // The stream reopens through /proc the file that fd holds, so fd must stay open until then; the
  // stream has a descriptor of its own and outlives the close below.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    in.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
  close(fd);
  return in.is_open() && in.good();
}

Result<std::string> ReadPlainFile(int folder, const std::string& name, std::size_t maxBytes,
                                  bool followLink) {
  const int fd =
      openat(folder, name.c_str(),
             O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0)
    return Result<std::string>::Failed(!followLink && errno == ELOOP ? "é um link simbólico"
                                                                     : core::SystemError(errno));
  struct stat st {};
  std::string text, why;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "não é um arquivo comum";
  } else if (static_cast<std::size_t>(st.st_size) > maxBytes) {
    why = "é grande demais para ser um evento";
  } else {
    // The size fstat gave bounds the read: bytes appended later are left out, and a file cut short
    // meanwhile ends at n == 0 and is trimmed to what came.
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t at = 0;
    while (at < text.size()) {
      const ssize_t n = read(fd, text.data() + at, text.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) why = "não pôde ser lido: " + core::SystemError(errno);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    text.resize(at);
  }
  close(fd);
  if (!why.empty()) return Result<std::string>::Failed(why);
  return text;
}

int WriteAll(int fd, const std::string& text) {
  // One write may take only a part: if 6 of 10 bytes go, the next starts at 6 with 4 left.
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    at += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace efin::filing
