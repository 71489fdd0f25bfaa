#pragma once

// A file named to be read now and replaced later. The links in its name are followed once, when
// it is resolved; after that its folder is held open and the file is reached in it by its last
// name alone, so a link put in its place later is never followed.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace efin::core {

// A replacement written beside the file it is to replace but not yet in its place (see
// FileTarget::Stage): until then the file is as it was. Dropping it leaves nothing behind.
class StagedFile {
 public:
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();
  const std::string& Shown() const { return shown_; }

 private:
  friend class FileTarget;
  StagedFile() = default;
  std::string shown_, name_, temp_;  // temp_: its name in the folder, once it has one
  int folder_ = -1, fd_ = -1;
  bool existed_ = false, singleLink_ = false;
  bool free_ = false;  // its name was known to be free (see FileTarget::NewFree)
  struct stat st_ {};
};

// Files put in place whose new names are not yet flushed (see FileTarget::PutInPlace): one
// flush per folder, or none where the whole file system was flushed since. Flushed at the end.
class NewNames {
 public:
  NewNames() = default;
  NewNames(const NewNames&) = delete;
  NewNames& operator=(const NewNames&) = delete;
  ~NewNames();
  // Flushes each folder not on a file system of `synced`; "" when every name is on the disk,
  // else why not.
  std::string Flush(const std::vector<dev_t>& synced);

 private:
  friend class FileTarget;
  void Add(int folder);  // the folder's descriptor, kept by the caller
  struct Folder {
    int fd;  // open for reading, to be flushed
    dev_t device;
    ino_t inode;
  };
  std::vector<Folder> folders_;
};

class FileTarget {
 public:
  // Resolves `path` (a link named deliberately is followed now). Throws XmlError when its folder
  // cannot be opened or the name is not usable.
  // With kRefuse, a link at the name itself (one others may have planted at an output name) is
  // refused rather than followed; the folders of the path are followed either way.
  enum class LinkAtName { kFollow, kRefuse };
  static FileTarget Resolve(const std::string& path, LinkAtName link = LinkAtName::kFollow);
  // A file to be made new as `name` in the folder open as `folder` (shown as `shown`): nothing at
  // the name is ever followed or replaced, not even what appears there after this returns (the
  // file is then not made, and says why). Throws XmlError when something is there already.
  static FileTarget New(int folder, const std::string& name, const std::string& shown);
  // The same for a name known to be free (in a folder that held nothing when the run began), not
  // looked at first: many workers looking up new names in one folder wait on each other for it.
  // Placing the file still refuses whatever appeared at the name.
  static FileTarget NewFree(int folder, const std::string& name, const std::string& shown);
  // The same for `path`, whose folder is resolved (and held) now.
  static FileTarget New(const std::string& path);
  ~FileTarget();
  FileTarget(FileTarget&& other) noexcept;
  FileTarget& operator=(FileTarget&&) = delete;
  FileTarget(const FileTarget&) = delete;
  FileTarget& operator=(const FileTarget&) = delete;

  const std::string& Shown() const { return shown_; }  // the name as it was given
  bool Existed() const { return existed_; }
  int Folder() const { return folder_; }  // its folder, held open
  const struct stat& Status() const { return st_; }  // when it existed
  // A read-only descriptor of the file as resolved (the caller closes it); throws XmlError when
  // it is gone, is not a plain file, or is no longer the file that was resolved.
  // With `opened`, the status of the file opened.
  int OpenForReading(struct stat* opened = nullptr) const;

  // Writes a new file in the folder with `write` (which gets its descriptor and throws XmlError,
  // or returns an errno, to give up), then puts it in the file's place in one step. A failure
  // leaves the file in place untouched and no temporary file behind. The new file keeps the old
  // one's mode (and, where the process may, its owner and group); a file that replaced the
  // resolved one since, or a link put in its place, is refused. With `singleLink`, a file with
  // other hard links is refused too (replacing it would leave those names on the old content).
  void Replace(const std::function<int(int fd)>& write, bool singleLink = false) const;
  // The first half of a replacement: the new file written, with the checks and the mode above,
  // but neither flushed nor in place. Throws XmlError as Replace does.
  // Staging a target no longer needed hands it its folder, held open, instead of a copy.
  StagedFile Stage(const std::function<int(int fd)>& write, bool singleLink = false) const&;
  StagedFile Stage(const std::function<int(int fd)>& write, bool singleLink = false) &&;
  // The second half, for many at once: their contents flushed together, each put in its file's
  // place (checked again first) and each folder's new names flushed once. Returns, for each,
  // why it failed ("" when it is in place); a failed one leaves its file as it was. With
  // `names`, the new names are left there to be flushed with the next group (whose flush of
  // contents holds them too), and the names an earlier group left there are flushed first:
  // `earlier` says why that failed ("" when they are on the disk).
  static std::vector<std::string> PutInPlace(std::vector<StagedFile>& files,
                                             NewNames* names = nullptr,
                                             std::string* earlier = nullptr);

 private:
  FileTarget() = default;
  static void PlaceNew(StagedFile& f);
  StagedFile StageIn(int folder, const std::function<int(int fd)>& write, bool singleLink) const;
  std::string shown_, name_;
  int folder_ = -1;
  bool existed_ = false;
  bool free_ = false;  // made by NewFree: the name is not looked at before the file is written
  struct stat st_ {};
};

// Removes from `folder` the temporary files a run killed between naming a new file and putting
// it in place left behind (a minute old, and no longer held by a living run); returns how many.
int RemoveStaleTemporaries(int folder);
// Whether the folder open as `folder` (an O_PATH descriptor will do) holds nothing.
bool FolderIsEmpty(int folder);

// What a failed system call means, said in Portuguese.
std::string SystemError(int error);

}  // namespace efin::core
