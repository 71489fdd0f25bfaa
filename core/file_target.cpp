#include "file_target.h"

#include "xml_node.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <tuple>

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

namespace {
// `path` split at its last slash: its folder ("." or "/" when it names none) and its last name.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}
}  // namespace

FileTarget FileTarget::Resolve(const std::string& path, LinkAtName link) {
  if (path.empty()) Fail(path, "nenhum nome de arquivo");
  FileTarget t;
  t.shown_ = path;
  // The folder is opened as named (links on the way followed by the open) and the name looked
  // at in it: a run over many files pays no walk of the whole path per file. Only a link at the
  // name itself sends the path through realpath, to the file it leads to.
  auto [folder, name] = SplitPath(path);
  for (int round = 0;; ++round) {
    t.name_ = name;
    if (t.name_.empty() || t.name_ == "." || t.name_ == "..") Fail(path, "não é um arquivo comum");
    t.folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (t.folder_ < 0) Fail(path, SystemError(errno));
    if (fstatat(t.folder_, t.name_.c_str(), &t.st_, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Fail(path, SystemError(errno));
      return t;  // a file still to be made: its folder exists; the name is taken as given
    }
    if (S_ISLNK(t.st_.st_mode) && link == LinkAtName::kRefuse)
      Fail(path, "é um link simbólico; para gravar no arquivo a que ele leva, dê o nome desse arquivo");
    if (S_ISLNK(t.st_.st_mode) && round == 0) {
      if (char* real = realpath(path.c_str(), nullptr)) {
        std::tie(folder, name) = SplitPath(real);
        std::free(real);
        close(t.folder_);
        t.folder_ = -1;
        continue;
      }
    }
    // A link that leads nowhere (or to another link after realpath) is no plain file.
    t.existed_ = true;
    if (!S_ISREG(t.st_.st_mode)) Fail(path, "não é um arquivo comum");
    return t;
  }
}

FileTarget FileTarget::NewFree(int folder, const std::string& name, const std::string& shown) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    Fail(shown, "não é um nome de arquivo");
  FileTarget t;
  t.shown_ = shown;
  t.name_ = name;
  t.folder_ = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (t.folder_ < 0) Fail(shown, SystemError(errno));
  t.free_ = true;
  return t;
}

FileTarget FileTarget::New(int folder, const std::string& name, const std::string& shown) {
  FileTarget t = NewFree(folder, name, shown);
  t.free_ = false;
  struct stat st {};
  if (fstatat(t.folder_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    Fail(shown, S_ISLNK(st.st_mode) ? "já existe um link simbólico com esse nome" : "já existe");
  if (errno != ENOENT) Fail(shown, SystemError(errno));
  return t;
}

bool FolderIsEmpty(int folder) {
  const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return false;
  DIR* dir = fdopendir(readable);
  if (dir == nullptr) {
    close(readable);
    return false;
  }
  bool empty = true;
  while (const dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  closedir(dir);
  return empty;
}

FileTarget FileTarget::New(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(path, SystemError(errno));
  try {
    FileTarget t = New(fd, path.substr(slash == std::string::npos ? 0 : slash + 1), path);
    close(fd);
    return t;
  } catch (...) {
    close(fd);
    throw;
  }
}

FileTarget::FileTarget(FileTarget&& other) noexcept
    : shown_(std::move(other.shown_)),
      name_(std::move(other.name_)),
      folder_(other.folder_),
      existed_(other.existed_),
      free_(other.free_),
      st_(other.st_) {
  other.folder_ = -1;
}

FileTarget::~FileTarget() {
  if (folder_ >= 0) close(folder_);
}

int FileTarget::OpenForReading(struct stat* opened) const {
  const int fd = openat(folder_, name_.c_str(),
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) throw XmlError("não foi possível abrir '" + shown_ + "'");
  struct stat local {};
  struct stat& now = opened != nullptr ? *opened : local;
  if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || !existed_ || !SameFile(now, st_)) {
    close(fd);
    throw XmlError("'" + shown_ + "' não é mais o arquivo comum que foi nomeado");
  }
  return fd;
}

namespace {

// What is in `folder` under `name` now may be replaced: never a link, and the very file
// resolved. Returns whether a file is there (its status in `now`).
bool CheckInPlace(int folder, const std::string& name, const std::string& path, bool existed,
                  const struct stat& resolved, bool singleLink, struct stat& now) {
  const bool exists = fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  // A name that was free is made new: whatever appeared there since is someone else's.
  if (exists && !existed)
    Fail(path, S_ISLNK(now.st_mode) ? "um link simbólico apareceu com esse nome enquanto o arquivo "
                                      "era gravado; nada foi substituído"
                                    : "outro arquivo apareceu com esse nome enquanto este era "
                                      "gravado; nada foi substituído");
  if (exists) {
    if (S_ISLNK(now.st_mode)) Fail(path, "o arquivo foi trocado por um link simbólico");
    if (!S_ISREG(now.st_mode)) Fail(path, "não é um arquivo comum");
    if (existed && !SameFile(now, resolved))
      Fail(path, "o arquivo foi trocado por outro desde que foi lido");
    if ((now.st_mode & 0222) == 0 || faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0)
      Fail(path, "o arquivo é somente leitura");
    if (singleLink && now.st_nlink > 1)
      Fail(path, "o arquivo tem " + std::to_string(now.st_nlink) +
                     " nomes (links físicos); substituí-lo deixaria os outros com o conteúdo "
                     "antigo");
  } else if (existed) {
    Fail(path, "o arquivo foi removido desde que foi lido");
  }
  return exists;
}

std::string PickName() {
  thread_local std::mt19937 random{std::random_device{}()};
  char buf[40];
  std::snprintf(buf, sizeof buf, ".efin-%09u.tmp", static_cast<unsigned>(random() % 1000000000u));
  return buf;
}

}  // namespace

StagedFile::StagedFile(StagedFile&& other) noexcept
    : shown_(std::move(other.shown_)),
      name_(std::move(other.name_)),
      temp_(std::move(other.temp_)),
      folder_(other.folder_),
      fd_(other.fd_),
      existed_(other.existed_),
      singleLink_(other.singleLink_),
      free_(other.free_),
      st_(other.st_) {
  other.folder_ = other.fd_ = -1;
  other.temp_.clear();
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) close(fd_);
  if (folder_ >= 0 && !temp_.empty()) unlinkat(folder_, temp_.c_str(), 0);
  if (folder_ >= 0) close(folder_);
}

StagedFile FileTarget::Stage(const std::function<int(int fd)>& write, bool singleLink) const& {
  const int folder = fcntl(folder_, F_DUPFD_CLOEXEC, 0);
  if (folder < 0) Fail(shown_, SystemError(errno));
  return StageIn(folder, write, singleLink);
}

StagedFile FileTarget::Stage(const std::function<int(int fd)>& write, bool singleLink) && {
  return StageIn(std::exchange(folder_, -1), write, singleLink);
}

StagedFile FileTarget::StageIn(int folder, const std::function<int(int fd)>& write,
                               bool singleLink) const {
  const std::string& path = shown_;
  StagedFile staged;
  staged.folder_ = folder;  // closed with the staged file, however this ends
  staged.shown_ = shown_;
  staged.name_ = name_;
  staged.existed_ = existed_;
  staged.free_ = free_;
  staged.singleLink_ = singleLink;
  staged.st_ = st_;
  struct stat now {};
  // A name known to be free is not looked at: placing the file refuses whatever is there.
  const bool exists =
      !free_ && CheckInPlace(folder, name_, path, existed_, st_, singleLink, now);
  // A replacement is created no wider than the file it replaces, so its content is never
  // readable by more people than the old file's, not even for a moment; a new file gets 0666
  // less the umask. An unnamed file is given a name only once it is whole and flushed, so a
  // stopped run leaves nothing behind; the short temporary name fits beside any name the folder
  // can hold.
  const mode_t createMode = exists ? (now.st_mode & 0666) : 0666;
  int& fd = staged.fd_;
  fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
  if (fd < 0) {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      staged.temp_ = PickName();
      fd = openat(folder, staged.temp_.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, createMode);
      if (fd < 0 && errno != EEXIST) {
        staged.temp_.clear();
        Fail(path, SystemError(errno));
      }
    }
    if (fd < 0) {
      staged.temp_.clear();
      Fail(path, "nenhum nome temporário livre");
    }
  }
  // Held while the file lives, so a later run tells a temporary file in use from one a killed
  // run left behind (see RemoveStaleTemporaries).
  (void)flock(fd, LOCK_EX | LOCK_NB);
  // On any failure from here the staged file's end takes the temporary file away.
  int error = 0;
  try {
    error = write(fd);
  } catch (const XmlError& e) {
    Fail(path, e.what());
  }
  if (error != 0) Fail(path, SystemError(error));
  if (exists) {
    // Root replacing another user's file gives it back to that user; others keep what they may.
    // (This process never changes who it is: asked once.)
    static const uid_t user = geteuid();
    static const gid_t group = getegid();
    if (now.st_uid != user || now.st_gid != group)
      if (fchown(fd, now.st_uid, now.st_gid) != 0) (void)fchown(fd, static_cast<uid_t>(-1), now.st_gid);
    if (fchmod(fd, now.st_mode & 07777) != 0) Fail(path, SystemError(errno));  // fchown clears set-id bits
  }
  return staged;
}

NewNames::~NewNames() {
  (void)Flush({});
}

std::string NewNames::Flush(const std::vector<dev_t>& synced) {
  std::string why;
  for (const Folder& f : folders_) {
    // A file system flushed as a whole since the renames holds them already.
    if (std::find(synced.begin(), synced.end(), f.device) == synced.end() && fsync(f.fd) != 0 &&
        why.empty())
      why = "não foi possível gravar no disco o novo nome do arquivo: " + SystemError(errno);
    close(f.fd);
  }
  folders_.clear();
  return why;
}

void NewNames::Add(int folder) {
  // A folder already held is known by its identity, without opening it again.
  struct stat st {};
  const bool known = fstat(folder, &st) == 0;
  if (known)
    for (const Folder& f : folders_)
      if (f.device == st.st_dev && f.inode == st.st_ino) return;
  const int readable = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return;
  if (!known) {
    (void)fsync(readable);
    close(readable);
    return;
  }
  folders_.push_back({readable, st.st_dev, st.st_ino});
}

void FileTarget::PlaceNew(StagedFile& f) {
  // The name is made in one step that fails when anything is there: a link is never followed,
  // a file that appeared is never replaced.
  auto taken = [&f] {
    Fail(f.shown_, "algo apareceu com esse nome enquanto o arquivo era gravado; nada foi "
                   "substituído");
  };
  if (f.temp_.empty()) {
    int linked = linkat(f.fd_, "", f.folder_, f.name_.c_str(), AT_EMPTY_PATH);
    if (linked != 0 && errno != EEXIST) {
      // Naming the descriptor itself needs a privilege; its /proc name does not.
      const std::string self = "/proc/self/fd/" + std::to_string(f.fd_);
      linked = linkat(AT_FDCWD, self.c_str(), f.folder_, f.name_.c_str(), AT_SYMLINK_FOLLOW);
    }
    if (linked != 0 && errno == EEXIST) taken();
    if (linked != 0) Fail(f.shown_, SystemError(errno));
  } else {
    if (renameat2(f.folder_, f.temp_.c_str(), f.folder_, f.name_.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) taken();
      if (errno != EINVAL) Fail(f.shown_, SystemError(errno));
      // A file system without that rename: a second hard link is made the same way.
      if (linkat(f.folder_, f.temp_.c_str(), f.folder_, f.name_.c_str(), 0) != 0) {
        if (errno == EEXIST) taken();
        Fail(f.shown_, SystemError(errno));
      }
      unlinkat(f.folder_, f.temp_.c_str(), 0);
    }
    f.temp_.clear();
  }
  const int closing = f.fd_;
  f.fd_ = -1;
  if (close(closing) != 0) Fail(f.shown_, SystemError(errno));
}

std::vector<std::string> FileTarget::PutInPlace(std::vector<StagedFile>& files, NewNames* names,
                                                std::string* earlier) {
  std::vector<std::string> why(files.size());
  // The contents first, all together: one flush of each file system they are on, where a flush
  // of each file would wait on the disk once per file. One file alone is flushed by itself.
  std::vector<dev_t> synced;
  bool together = files.size() > 1;
  for (StagedFile& f : files) {
    struct stat st {};
    if (!together || f.fd_ < 0) continue;
    if (fstat(f.fd_, &st) != 0) {
      together = false;  // its file system unknown: every file is flushed on its own
      break;
    }
    if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
    if (syncfs(f.fd_) != 0) together = false;  // then each file on its own, to know which failed
    synced.push_back(st.st_dev);
  }
  if (!together) synced.clear();
  // The names an earlier group left unflushed: the flush above holds them, or they are flushed now.
  if (names != nullptr) {
    const std::string why = names->Flush(synced);
    if (earlier != nullptr) *earlier = why;
  }
  NewNames own;
  NewNames& placed = names != nullptr ? *names : own;
  for (std::size_t i = 0; i < files.size(); ++i) {
    StagedFile& f = files[i];
    try {
      if (f.fd_ < 0) Fail(f.shown_, "nada a salvar");
      if (!together && fsync(f.fd_) != 0) Fail(f.shown_, SystemError(errno));
      // Time passed since the file was staged: it is checked again before it is replaced, once
      // it has a name beside the file (a failure takes that name away again).
      struct stat now {};
      if (!f.existed_) {
        // A name known to be free is not looked at: PlaceNew refuses whatever is there.
        if (!f.free_)
          CheckInPlace(f.folder_, f.name_, f.shown_, f.existed_, f.st_, f.singleLink_, now);
        PlaceNew(f);
      } else {
        if (f.temp_.empty()) {
          const std::string self = "/proc/self/fd/" + std::to_string(f.fd_);
          int linked = -1;
          for (int attempt = 0; attempt < 100 && linked != 0; ++attempt) {
            const std::string temp = PickName();
            // Naming the descriptor itself needs a privilege; its /proc name does not.
            linked = linkat(f.fd_, "", f.folder_, temp.c_str(), AT_EMPTY_PATH);
            if (linked != 0 && errno != EEXIST)
              linked = linkat(AT_FDCWD, self.c_str(), f.folder_, temp.c_str(), AT_SYMLINK_FOLLOW);
            if (linked == 0) f.temp_ = temp;
            if (linked != 0 && errno != EEXIST) break;
          }
          if (linked != 0) Fail(f.shown_, SystemError(errno));
        }
        const int closing = f.fd_;
        f.fd_ = -1;
        if (close(closing) != 0) Fail(f.shown_, SystemError(errno));
        CheckInPlace(f.folder_, f.name_, f.shown_, f.existed_, f.st_, f.singleLink_, now);
        if (renameat(f.folder_, f.temp_.c_str(), f.folder_, f.name_.c_str()) != 0)
          Fail(f.shown_, SystemError(errno));
        f.temp_.clear();
      }
      placed.Add(f.folder_);
    } catch (const XmlError& e) {
      why[i] = e.what();
      // Nothing of a file that did not go in stays behind.
      if (f.fd_ >= 0) close(f.fd_);
      f.fd_ = -1;
      if (!f.temp_.empty()) unlinkat(f.folder_, f.temp_.c_str(), 0);
      f.temp_.clear();
    }
  }
  // The new names last, once per folder, unless the caller flushes them with a later group.
  if (names == nullptr)
    if (const std::string failed = own.Flush({}); !failed.empty())
      for (std::string& w : why)
        if (w.empty()) w = failed;
  return why;
}

void FileTarget::Replace(const std::function<int(int fd)>& write, bool singleLink) const {
  std::vector<StagedFile> one;
  one.push_back(Stage(write, singleLink));
  const std::vector<std::string> why = PutInPlace(one);
  if (!why[0].empty()) throw XmlError(why[0]);
}

int RemoveStaleTemporaries(int folder) {
  const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return 0;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return 0;
  }
  int removed = 0;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Only our own names: ".efin-" and nine digits and ".tmp".
    if (name.size() != 19 || name.substr(0, 6) != ".efin-" || name.substr(15) != ".tmp" ||
        name.substr(6, 9).find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    struct stat st {};
    if (fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        now - st.st_mtime < 60)
      continue;
    const int fd = openat(folder, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat opened {};
    // A file whose writer still lives holds its lock; one left by a killed run does not.
    if (fstat(fd, &opened) == 0 && SameFile(opened, st) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        unlinkat(folder, entry->d_name, 0) == 0)
      ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}

}  // namespace efin::core
