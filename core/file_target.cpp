#include "file_target.h"

#include "xml_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace efin::core {
namespace {

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw XmlError("não foi possível salvar '" + path + "': " + why);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string SystemError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "não há espaço livre no dispositivo";
    case EFBIG:
      return "o arquivo passaria do tamanho máximo permitido";
    case EACCES:
    case EPERM:
      return "permissão negada";
    case EROFS:
      return "o dispositivo é somente leitura";
    case ENOENT:
      return "o arquivo ou a pasta não existe";
    case ENOTDIR:
      return "um nome do caminho não é uma pasta";
    case ENAMETOOLONG:
      return "o nome é longo demais";
    case EIO:
      return "erro de entrada e saída do dispositivo";
    case EISDIR:
      return "é uma pasta";
    default:
      return std::strerror(error);
  }
}

FileTarget FileTarget::Resolve(const std::string& path) {
  if (path.empty()) Fail(path, "nenhum nome de arquivo");
  FileTarget t;
  t.shown_ = path;
  std::string real;
  if (char* r = realpath(path.c_str(), nullptr)) {
    real = r;
    std::free(r);
  } else {
    // A file still to be made: its folder must exist; the name itself is taken as given.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char* r2 = realpath(folder.c_str(), nullptr);
    if (r2 == nullptr) Fail(path, SystemError(errno));
    real = std::string(r2) + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::free(r2);
  }
  const std::size_t slash = real.rfind('/');
  t.name_ = real.substr(slash + 1);
  if (t.name_.empty() || t.name_ == "." || t.name_ == "..") Fail(path, "não é um arquivo comum");
  const std::string folder = slash == 0 ? "/" : real.substr(0, slash);
  t.folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (t.folder_ < 0) Fail(path, SystemError(errno));
  if (fstatat(t.folder_, t.name_.c_str(), &t.st_, AT_SYMLINK_NOFOLLOW) == 0) {
    t.existed_ = true;
    if (!S_ISREG(t.st_.st_mode)) Fail(path, "não é um arquivo comum");
  } else if (errno != ENOENT) {
    Fail(path, SystemError(errno));
  }
  return t;
}

FileTarget::FileTarget(FileTarget&& other) noexcept
    : shown_(std::move(other.shown_)),
      name_(std::move(other.name_)),
      folder_(other.folder_),
      existed_(other.existed_),
      st_(other.st_) {
  other.folder_ = -1;
}

FileTarget::~FileTarget() {
  if (folder_ >= 0) close(folder_);
}

int FileTarget::OpenForReading() const {
  const int fd = openat(folder_, name_.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) throw XmlError("não foi possível abrir '" + shown_ + "'");
  struct stat now {};
  if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || !existed_ || !SameFile(now, st_)) {
    close(fd);
    throw XmlError("'" + shown_ + "' não é mais o arquivo comum que foi nomeado");
  }
  return fd;
}

void FileTarget::Replace(const std::function<int(int fd)>& write, bool singleLink) const {
  const std::string& path = shown_;
  // What is in the folder under the name now: never a link, and the very file resolved.
  struct stat now {};
  const bool exists = fstatat(folder_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists) {
    if (S_ISLNK(now.st_mode)) Fail(path, "o arquivo foi trocado por um link simbólico");
    if (!S_ISREG(now.st_mode)) Fail(path, "não é um arquivo comum");
    if (existed_ && !SameFile(now, st_)) Fail(path, "o arquivo foi trocado por outro desde que foi lido");
    if ((now.st_mode & 0222) == 0 || faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0)
      Fail(path, "o arquivo é somente leitura");
    if (singleLink && now.st_nlink > 1)
      Fail(path, "o arquivo tem " + std::to_string(now.st_nlink) +
                     " nomes (links físicos); substituí-lo deixaria os outros com o conteúdo "
                     "antigo");
  } else if (existed_) {
    Fail(path, "o arquivo foi removido desde que foi lido");
  }

  // A replacement is created no wider than the file it replaces, so its content is never
  // readable by more people than the old file's, not even for a moment; a new file gets 0666
  // less the umask. An unnamed file is given a name only once it is whole, so a stopped run
  // leaves nothing behind; the short temporary name fits beside any name the folder can hold.
  const mode_t createMode = exists ? (now.st_mode & 0666) : 0666;
  int fd = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
  const bool unnamed = fd >= 0;
  std::string temp;
  thread_local std::mt19937 random{std::random_device{}()};
  auto pickName = [&] {
    char buf[40];
    std::snprintf(buf, sizeof buf, ".efin-%09u.tmp", static_cast<unsigned>(random() % 1000000000u));
    temp = buf;
  };
  if (!unnamed) {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      pickName();
      fd = openat(folder_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  createMode);
      if (fd < 0 && errno != EEXIST) Fail(path, SystemError(errno));
    }
    if (fd < 0) Fail(path, "nenhum nome temporário livre");
  }
  bool named = !unnamed;
  auto fail = [&](const std::string& why) {
    if (fd >= 0) close(fd);
    if (named) unlinkat(folder_, temp.c_str(), 0);
    Fail(path, why);
  };
  try {
    if (const int error = write(fd); error != 0) fail(SystemError(error));
  } catch (const XmlError& e) {
    fail(e.what());
  } catch (...) {
    close(fd);
    if (named) unlinkat(folder_, temp.c_str(), 0);
    throw;
  }
  if (exists) {
    // Root replacing another user's file gives it back to that user; others keep what they may.
    if (now.st_uid != geteuid() || now.st_gid != getegid())
      if (fchown(fd, now.st_uid, now.st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), now.st_gid);
    if (fchmod(fd, now.st_mode & 07777) != 0) fail(SystemError(errno));  // fchown clears set-id bits
  }
  if (fsync(fd) != 0) fail(SystemError(errno));
  if (unnamed) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int linked = -1;
    for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
      pickName();
      // Naming the descriptor itself needs a privilege; its /proc name does not.
      linked = linkat(fd, "", folder_, temp.c_str(), AT_EMPTY_PATH);
      if (linked != 0 && errno != EEXIST)
        linked = linkat(AT_FDCWD, self.c_str(), folder_, temp.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno != EEXIST) break;
    }
    if (linked != 0) fail(SystemError(errno));
    named = true;
  }
  const int closing = fd;
  fd = -1;
  if (close(closing) != 0) fail(SystemError(errno));
  if (renameat(folder_, temp.c_str(), folder_, name_.c_str()) != 0) fail(SystemError(errno));
}

}  // namespace efin::core
