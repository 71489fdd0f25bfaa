#pragma once

// Many files on every core: the files come from the command line or from a list, one at a time,
// to a few workers; their outcomes are printed in the order of the list, and only a few wait at
// a time, so memory stays flat however long the list is.

#include "command_line.h"
#include "file_target.h"
#include "staged_window.h"

#include <sys/types.h>

#include <csignal>

#include <any>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace efin::tools {

// One file of a run: its name and its position in the list; `problem`, when not empty, is why
// the line cannot be worked on (it is reported as an unreadable file); `repeated` when the same
// file came earlier in the run (it is done once).
struct ListEntry {
  std::string file;
  std::size_t index = 0;
  std::string problem;
  bool repeated = false;
};

// The files of a run, handed out one at a time (safe from any thread). A list is read as it
// comes, never waiting more than a moment without looking whether the run was asked to stop.
class FileSource {
 public:
  // The operands of the command line.
  explicit FileSource(const std::vector<std::string>& operands);
  // One file per line of `list` ("-": standard input); blank lines are skipped. Nothing when the
  // list cannot be opened or is not something a list can be read from (a folder).
  static std::unique_ptr<FileSource> FromList(const std::string& list);
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // The next file; false at the end (or once stopped, or when the list broke).
  bool Next(ListEntry& entry);
  // Whether the list could not be read to its end (said on standard error).
  bool Broken() const { return broken_; }
  // How many files there are, when known without reading the list (0 otherwise).
  std::size_t KnownTotal() const { return list_ < 0 ? operands_->size() : 0; }

 private:
  FileSource() = default;
  // The next line of the list into `line`; false at its end or on a failure (broken_ set).
  bool ReadLine(std::string& line);
  void Break(const std::string& why);
  std::mutex mutex_;
  const std::vector<std::string>* operands_ = nullptr;
  int list_ = -1;
  bool ownsList_ = false, ended_ = false;
  std::atomic<bool> broken_{false};
  std::string buffer_;
  std::size_t at_ = 0;
  std::size_t next_ = 0, lines_ = 0;
  std::set<std::pair<dev_t, ino_t>> seenFiles_;
  std::set<std::string> seenNames_;  // names that do not name a file (yet)
  static constexpr std::size_t kLongestName = 4096;
};

// What one file gave: what to print on standard output and on standard error, and what the
// command counts.
struct FileOutcome {
  std::string out, err;
  bool unreadable = false;  // exit 2
  bool failed = false;      // exit 1 (an error, a failed signature, an invalid one)
  bool skipped = false;     // left as it was: already done
  int errors = 0, warnings = 0;
  std::vector<std::string> repeated;  // warnings --quiet says once at the end
  // A file written but not yet in its place: `out` is said only once it is (see StagedWindow).
  std::unique_ptr<core::StagedFile> staged;
  std::string shown;  // the file's name as said, for an error met once the run is past it
  std::string retired;  // the retired layout version the file is in, said once in a run
  std::any kept;  // what the command keeps of the file beyond its outcome
};

// Prints one file's outcome: standard output first, then its error.
void PrintOutcome(const FileOutcome& outcome);

// The warnings --quiet holds back (already printable): each said once at the end, in the order
// first seen, with the number of files that had it.
class RepeatedWarnings {
 public:
  void Add(std::vector<std::string>& warnings);
  void Print() const;

 private:
  std::vector<std::pair<std::string, int>> seen_;
  std::unordered_map<std::string, std::size_t> at_;
};

// Ctrl-C and SIGTERM ask a run to stop while one of these lives; a second one ends the process
// at once, as usual.
class StopOnSignal {
 public:
  StopOnSignal();
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  static bool Asked();
  // The flag a stop sets, for a library to read as it goes.
  static const std::atomic<bool>& Flag();
  static int ExitStatus();  // 130 for Ctrl-C, 143 for SIGTERM

 private:
  struct sigaction previousInt_ {}, previousTerm_{};
};

// The number of workers for `--jobs` ("" : every core); 0 for a value that is not a count.
int JobCount(const std::string& option);

// The workers --jobs asks for; says why on standard error and gives nothing for a bad value.
std::optional<int> JobsOf(const ParsedCommand& parsed, const CommandSpec& spec);

// The options of every command that runs over many files.
extern const OptionSpec kJobsOption, kFilesFromOption;

// The files a command was given (its operands, or the list of --files-from) and its workers;
// says why on standard error and gives nothing for a bad --jobs, an unreadable list, both a list
// and operands, or no files at all.
struct FileRun {
  std::unique_ptr<FileSource> source;
  int jobs = 1;
};
std::optional<FileRun> FileRunOf(const ParsedCommand& parsed, const CommandSpec& spec);

// Where the workers of a run work: threads of this process, or processes of their own (faster
// for documents: see core::WorkerProcesses) when `work` keeps nothing but the outcome's text,
// flags and counts (no staged file, nothing in `kept`, nothing outside the outcome).
enum class Workers { kThreads, kProcesses };

// Runs `work[k]` (one per worker) over the files of `source` and hands every outcome to
// `report` on the calling thread, in the order of the list. Ctrl-C or SIGTERM stops handing out
// files: the files being worked on are finished (so a file replaced in place is whole), the rest
// left as they are, and the function returns false.
bool RunFiles(FileSource& source,
              const std::vector<std::function<FileOutcome(const std::string&)>>& work,
              const std::function<void(const std::string& file, FileOutcome& outcome)>& report,
              Workers workers = Workers::kThreads);

}  // namespace efin::tools
