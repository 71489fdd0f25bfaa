#include "file_runner.h"

#include "printable.h"
#include "progress.h"

#include "file_target.h"
#include "ordered_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <csignal>
#include <map>
#include <thread>

namespace efin::tools {
namespace {

std::atomic<bool> gStop{false};
std::atomic<int> gSignal{0};

extern "C" void AskToStop(int signal) {
  gSignal.store(signal);
  gStop.store(true);
}

}  // namespace

StopOnSignal::StopOnSignal() {
  gStop.store(false);
  gSignal.store(0);
  struct sigaction ask {};
  ask.sa_handler = AskToStop;
  sigemptyset(&ask.sa_mask);
  ask.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &ask, &previousInt_);
  sigaction(SIGTERM, &ask, &previousTerm_);
}

StopOnSignal::~StopOnSignal() {
  sigaction(SIGINT, &previousInt_, nullptr);
  sigaction(SIGTERM, &previousTerm_, nullptr);
}

const std::atomic<bool>& StopOnSignal::Flag() {
  return gStop;
}

bool StopOnSignal::Asked() {
  return gStop.load();
}

int StopOnSignal::ExitStatus() {
  return gSignal.load() == SIGTERM ? 143 : 130;
}

FileSource::FileSource(const std::vector<std::string>& operands) : operands_(&operands) {}

std::unique_ptr<FileSource> FileSource::FromList(const std::string& list) {
  std::unique_ptr<FileSource> source(new FileSource);
  if (list == "-") {
    source->list_ = 0;
  } else {
    source->list_ = open(list.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (source->list_ < 0) return nullptr;
    source->ownsList_ = true;
  }
  struct stat st {};
  if (fstat(source->list_, &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  return source;
}

FileSource::~FileSource() {
  if (ownsList_) close(list_);
}

void FileSource::Break(const std::string& why) {
  broken_ = true;
  std::fprintf(stderr, "efin: %s\n", why.c_str());
}

bool FileSource::ReadLine(std::string& line) {
  for (;;) {
    const std::size_t end = buffer_.find('\n', at_);
    if (end != std::string::npos || ended_) {
      if (end == std::string::npos && at_ >= buffer_.size()) return false;
      const std::size_t stop = end == std::string::npos ? buffer_.size() : end;
      line.assign(buffer_, at_, stop - at_);
      at_ = stop + 1;
      ++lines_;
      // A line longer than any path, or holding a NUL byte, ends the list: a device or a file
      // that is not a list could otherwise be read without end.
      if (line.size() > kLongestName || line.find('\0') != std::string::npos) {
        Break("a linha " + std::to_string(lines_) +
              " da lista é longa demais ou tem um byte nulo; a lista para aí");
        return false;
      }
      return true;
    }
    if (buffer_.size() - at_ > kLongestName) {
      Break("a linha " + std::to_string(lines_ + 1) +
            " da lista é longa demais ou tem um byte nulo; a lista para aí");
      return false;
    }
    buffer_.erase(0, at_);
    at_ = 0;
    // A slow pipe is waited on a moment at a time, so that a stop is seen while it is quiet.
    pollfd ready{list_, POLLIN, 0};
    const int polled = poll(&ready, 1, 100);
    if (gStop.load()) return false;
    if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
    char chunk[65536];
    const ssize_t n = read(list_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      ended_ = true;
    } else if (errno != EINTR && errno != EAGAIN) {
      Break("a lista não pôde ser lida até o fim (" + core::SystemError(errno) +
            "); os arquivos seguintes não foram tratados");
      return false;
    }
  }
}

bool FileSource::Next(ListEntry& entry) {
  // Nothing is allocated or freed while the lock is held, unless a line is odd: a worker held up
  // in the allocator (by another thread freeing what it allocated) would hold up every worker.
  // So the line is read into room this thread keeps, and the place it takes among the files
  // seen is made beforehand.
  thread_local std::string line;
  line.reserve(kLongestName + 1);
  entry = ListEntry{};
  std::set<std::pair<dev_t, ino_t>> place, unused;
  place.emplace();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gStop.load() || broken_) return false;
    if (list_ < 0) {
      if (next_ >= operands_->size()) return false;
      line.assign((*operands_)[next_]);
    } else {
      for (;;) {
        if (!ReadLine(line)) return false;
        // A list saved as "UTF-8 with BOM" starts with the mark, which names no file.
        if (lines_ == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (!line.empty() && line.back() == '\r') {
          // A list written on Windows: the name without its CR, when that is a file.
          std::string plain = line.substr(0, line.size() - 1);
          if (!plain.empty() && access(plain.c_str(), F_OK) == 0)
            line = std::move(plain);
          else if (access(line.c_str(), F_OK) != 0)
            entry.problem = "o arquivo não existe, nem '" + core::Printable(plain) +
                            "' (o nome sem o CR do fim da linha)";
        }
        if (!line.empty()) break;
      }
    }
    entry.index = next_++;
    // The same file twice in a run is done once: two workers on one file would race.
    struct stat st {};
    if (stat(line.c_str(), &st) == 0) {
      auto node = place.extract(place.begin());
      node.value() = {st.st_dev, st.st_ino};
      auto inserted = seenFiles_.insert(std::move(node));
      entry.repeated = !inserted.inserted;
      if (!inserted.inserted) unused.insert(std::move(inserted.node));  // freed after the lock
    } else {
      entry.repeated = !seenNames_.insert(line).second;
    }
  }
  entry.file = line;
  return true;
}

void PrintOutcome(const FileOutcome& outcome) {
  std::fputs(outcome.out.c_str(), stdout);
  if (outcome.err.empty()) return;
  std::fflush(stdout);
  std::fputs(outcome.err.c_str(), stderr);
}

void RepeatedWarnings::Add(std::vector<std::string>& warnings) {
  for (std::string& what : warnings) {
    const auto [at, added] = at_.emplace(what, seen_.size());
    if (added) seen_.emplace_back(std::move(what), 0);
    ++seen_[at->second].second;
  }
}

void RepeatedWarnings::Print() const {
  for (const auto& [what, count] : seen_)
    std::printf("aviso em %d arquivo(s): %s\n", count, what.c_str());
}

int JobCount(const std::string& option) {
  if (option.empty()) {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
  }
  if (option.size() > 3 || option.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(option);
  return n >= 1 && n <= 256 ? n : 0;
}

const OptionSpec kJobsOption{"jobs", 'j', "N",
                             "quantos arquivos ao mesmo tempo (padrão: um por núcleo)"};
const OptionSpec kFilesFromOption{"files-from", 0, "LISTA",
                                  "os arquivos da LISTA, um por linha (- : entrada padrão)"};

std::optional<int> JobsOf(const ParsedCommand& parsed, const CommandSpec& spec) {
  const int jobs = JobCount(parsed.Value("jobs"));
  if (jobs != 0) return jobs;
  std::fprintf(stderr, "efin %s: --jobs espera um número de 1 a 256\n", spec.name);
  return std::nullopt;
}

std::optional<FileRun> FileRunOf(const ParsedCommand& parsed, const CommandSpec& spec) {
  FileRun batch;
  const std::optional<int> jobs = JobsOf(parsed, spec);
  if (!jobs) return std::nullopt;
  batch.jobs = *jobs;
  if (parsed.Has("files-from")) {
    const std::string list = parsed.Value("files-from");
    if (!parsed.operands.empty()) {
      std::fprintf(stderr, "efin %s: use --files-from ou os arquivos na linha de comando\n",
                   spec.name);
      return std::nullopt;
    }
    batch.source = FileSource::FromList(list);
    if (batch.source == nullptr) {
      std::fprintf(stderr, "efin %s: a lista '%s' não pode ser lida\n", spec.name,
                   core::Printable(list).c_str());
      return std::nullopt;
    }
    return batch;
  }
  if (parsed.operands.empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(spec).c_str());
    return std::nullopt;
  }
  batch.source = std::make_unique<FileSource>(parsed.operands);
  return batch;
}


namespace {

// An outcome of text and counts as bytes, for workers in processes of their own.
void PackOutcome(const ListEntry& entry, const FileOutcome& o, std::string& bytes) {
  core::BytesOut out(bytes);
  out.Str(entry.file).Num(entry.index).Str(entry.problem).Num(entry.repeated);
  out.Str(o.out).Str(o.err).Num(o.unreadable).Num(o.failed).Num(o.skipped);
  out.Num(static_cast<std::uint64_t>(o.errors)).Num(static_cast<std::uint64_t>(o.warnings));
  out.Str(o.shown).Str(o.retired).Num(o.repeated.size());
  for (const std::string& w : o.repeated) out.Str(w);
}

bool UnpackOutcome(std::string_view bytes, ListEntry& entry, FileOutcome& o) {
  core::BytesIn in(bytes);
  std::uint64_t count = 0;
  if (!(in.Str(entry.file) && in.Int(entry.index) && in.Str(entry.problem) &&
        in.Int(entry.repeated) && in.Str(o.out) && in.Str(o.err) && in.Int(o.unreadable) &&
        in.Int(o.failed) && in.Int(o.skipped) && in.Int(o.errors) && in.Int(o.warnings) &&
        in.Str(o.shown) && in.Str(o.retired) && in.Num(count)))
    return false;
  o.repeated.clear();
  for (std::uint64_t i = 0; i < count; ++i)
    if (!in.Str(o.repeated.emplace_back())) return false;
  return in.AtEnd();
}

}  // namespace

bool RunFiles(FileSource& source,
              const std::vector<std::function<FileOutcome(const std::string&)>>& work,
              const std::function<void(const std::string&, FileOutcome&)>& report,
              Workers workers) {
  StopOnSignal stop;
  core::ReserveDescriptors(work.size());
  struct Item {
    ListEntry entry;
    FileOutcome outcome;
  };
  Progress progress(source.KnownTotal());
  std::size_t shown = 0;
  bool stopping = false;
  std::chrono::steady_clock::time_point stopAsked;
  core::OrderedRun<Item> run;
  run.next = [&](Item& item) { return source.Next(item.entry); };
  run.work = [&](Item& item, std::size_t k) {
    const ListEntry& entry = item.entry;
    FileOutcome& outcome = item.outcome;
    if (!entry.problem.empty()) {
      outcome.unreadable = true;
      outcome.err = core::Printable(entry.file) + ": erro: " + entry.problem + "\n";
    } else if (entry.repeated) {
      outcome.skipped = true;
      outcome.err = core::Printable(entry.file) +
                    ": aviso: repetido na lista; tratado uma vez só nesta execução\n";
    } else {
      outcome = work[k](entry.file);
    }
  };
  run.report = [&](Item& item) {
    progress.Clear();  // a result line never continues the bar
    report(item.entry.file, item.outcome);
    progress.Step(++shown);
  };
  // Out as soon as printed, also into a pipe: a reader of a slow list sees each outcome.
  run.reported = [] { std::fflush(stdout); };
  // Asked to stop, the files being worked on are given a moment to end; one that does not (a
  // schema that never ends compiling) does not hold the run: what was said stays said, and a
  // file not yet in place is left as it was. A group being printed is printed whole.
  run.moment = [&](bool workerPrints) {
    if (!gStop.load()) return;
    if (!stopping) stopAsked = std::chrono::steady_clock::now();
    stopping = true;
    if (workerPrints || std::chrono::steady_clock::now() - stopAsked <= std::chrono::seconds(2))
      return;
    progress.Clear();
    std::fflush(stdout);
    std::fputs("efin: interrompido; os arquivos ainda em andamento ficaram como estavam\n", stderr);
    std::_Exit(StopOnSignal::ExitStatus());
  };
  if (workers == Workers::kProcesses) {
    run.pack = [](const Item& item, std::string& bytes) {
      PackOutcome(item.entry, item.outcome, bytes);
    };
    run.unpack = [](std::string_view bytes, Item& item) {
      return UnpackOutcome(bytes, item.entry, item.outcome);
    };
    // A file whose reading ended its worker (a fault met in it) is named, and the run goes on.
    run.lost = [](Item& item, const std::string& why) {
      item.outcome = FileOutcome{};
      item.outcome.unreadable = true;
      item.outcome.err = core::Printable(item.entry.file) + ": erro: " + why + "\n";
    };
  }
  // No more workers than files, when they are known: one file is no reason to start fifteen.
  std::size_t count = work.size();
  if (source.KnownTotal() > 0) count = std::min(count, source.KnownTotal());
  core::RunOrdered(count, run);
  return !gStop.load();
}

}  // namespace efin::tools
