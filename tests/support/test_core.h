#pragma once

// The core part of the test support: temporary folders, files, fixtures and process checks.
// Plain C++ with no dependency of ours, for every test, benchmark, soak and fuzz target.

#include <filesystem>
#include <string>
#include <string_view>

namespace efin::testing {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Root() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Both throw std::runtime_error when the file cannot be read or written.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
std::string DataFile(const std::string& name);  // path of a fixture in tests/data
// The realistic closing of a semester of movement alone (a bank's): without the pension and
// annual groups, which count files of other events.
std::string MovementOnlyClosing(std::string closing);
// A fixture of one edition of an editor's event: tests/data/editions/<name>-<version>/<file>
// ("default.xml", "zero.xml", "realistic.xml", "realistic.values", "schema.xsd").
std::string EditionFile(std::string_view name, std::string_view version, std::string_view file);

// Runs `command` through the shell with its standard error joined to its output; `code` is the
// exit status, or 128 plus the signal that ended it.
struct CommandRun {
  int code = -1;
  std::string out;
};
CommandRun RunCommand(const std::string& command);

// Resident memory of this process, in kB.
long ResidentKb();

// Stops the process when a property that must hold does not (fuzz targets, soak).
void Require(bool ok, const char* what);

}  // namespace efin::testing
