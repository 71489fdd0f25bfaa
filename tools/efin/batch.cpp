#include "batch.h"

#include "printable.h"
#include "progress.h"

#include "file_target.h"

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

std::optional<Batch> BatchOf(const ParsedCommand& parsed, const CommandSpec& spec) {
  Batch batch;
  batch.jobs = JobCount(parsed.Value("jobs"));
  if (parsed.Has("jobs") && batch.jobs == 0) {
    std::fprintf(stderr, "efin %s: --jobs espera um número de 1 a 256\n", spec.name);
    return std::nullopt;
  }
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

bool RunBatch(FileSource& source,
              const std::vector<std::function<FileOutcome(const std::string&)>>& work,
              const std::function<void(const std::string&, FileOutcome&)>& report) {
  StopOnSignal stop;
  ReserveDescriptors(work.size());
  // At most this many outcomes are worked on or wait to be printed at a time: a few dozen small
  // strings per worker, however long the list.
  const std::size_t window = 64 * work.size();
  // Outcomes are printed this many at a time (or once a moment has passed, so that slow files
  // still show as they end), by the worker that finishes the one completing a batch: handing
  // each batch to a thread of its own cost a switch of threads per batch, and that thread, woken
  // on a core the workers had, could stop a worker while it held something the others needed.
  const std::size_t batch = window / 4;
  constexpr auto kMoment = std::chrono::milliseconds(100);
  std::mutex mutex;
  std::condition_variable ended, roomFree;
  // The outcomes done and not yet printed, each at its place in the list modulo the window
  // (the window holds every place handed out and not printed). Nothing is allocated or freed
  // while the lock is held: a thread held up in the allocator would hold up every worker.
  std::vector<std::optional<std::pair<std::string, FileOutcome>>> ready(window);
  std::size_t readyCount = 0, printed = 0, handedOut = 0;
  int running = static_cast<int>(work.size()), waitingForRoom = 0;
  bool exhausted = false;
  bool printing = false;  // one thread at a time prints, so outcomes come out in the list's order
  Progress progress(source.KnownTotal());

  // A batch is ready to print once it starts with the next outcome to print: while one slow
  // file holds up the rest, the outcomes after it are not printed one by one.
  auto printable = [&] { return readyCount >= batch && ready[printed % window].has_value(); };
  // With the lock held, and the printer's place taken: every outcome that is next in the list's
  // order (the rest wait for the ones before them) into `taken`.
  auto take = [&](std::vector<std::pair<std::string, FileOutcome>>& taken) {
    for (auto* next = &ready[printed % window]; next->has_value();
         next = &ready[++printed % window]) {
      taken.push_back(std::move(**next));
      next->reset();
      --readyCount;
    }
    if (waitingForRoom > 0 && !taken.empty()) roomFree.notify_all();
  };
  // Without the lock: what `take` gave, reported in order, and then each batch completed
  // meanwhile (whose last outcome came while this thread printed, so no one else took it up);
  // then the printer's place is free.
  auto print = [&](std::vector<std::pair<std::string, FileOutcome>>& taken, std::size_t shown) {
    for (;;) {
      for (auto& [file, outcome] : taken) {
        progress.Clear();  // a result line never continues the bar
        report(file, outcome);
        progress.Step(++shown);
      }
      // Out as soon as printed, also into a pipe: a reader of a slow list sees each outcome.
      if (!taken.empty()) std::fflush(stdout);
      taken.clear();
      std::lock_guard<std::mutex> lock(mutex);
      if (printable()) {
        take(taken);
        shown = printed - taken.size();
        continue;
      }
      printing = false;
      if (running == 0) ended.notify_one();
      return;
    }
  };
  auto worker = [&](std::size_t k) {
    std::vector<std::pair<std::string, FileOutcome>> taken;
    taken.reserve(window);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++waitingForRoom;
        roomFree.wait(lock, [&] { return handedOut < printed + window || exhausted; });
        --waitingForRoom;
        if (exhausted) break;
        ++handedOut;  // a place taken before the list is read, so the window holds
      }
      // The list is read without the batch's lock: a slow list holds up no outcome.
      ListEntry entry;
      if (!source.Next(entry)) {
        std::lock_guard<std::mutex> lock(mutex);
        --handedOut;
        exhausted = true;
        roomFree.notify_all();
        break;
      }
      FileOutcome outcome;
      if (!entry.problem.empty()) {
        outcome.unreadable = true;
        outcome.err = core::Printable(entry.file) + ": erro: " + entry.problem + "\n";
      } else if (entry.repeated) {
        outcome.err = core::Printable(entry.file) +
                      ": aviso: repetido na lista; tratado uma vez só nesta execução\n";
      } else {
        outcome = work[k](entry.file);
      }
      std::unique_lock<std::mutex> lock(mutex);
      ready[entry.index % window].emplace(std::move(entry.file), std::move(outcome));
      ++readyCount;
      if (printing || !printable()) continue;
      printing = true;
      take(taken);
      const std::size_t shown = printed - taken.size();
      lock.unlock();
      print(taken, shown);
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0) ended.notify_one();
  };
  std::vector<std::thread> threads;
  threads.reserve(work.size());
  for (std::size_t k = 0; k < work.size(); ++k) threads.emplace_back(worker, k);

  // This thread prints what waits once a moment has passed, and the rest at the end.
  std::vector<std::pair<std::string, FileOutcome>> taken;
  taken.reserve(window);
  bool stopping = false;
  std::chrono::steady_clock::time_point stopAsked;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait_for(lock, kMoment, [&] { return running == 0 && !printing; });
    if (running == 0 && !printing && readyCount == 0) break;
    const bool workerPrints = printing;
    if (!workerPrints) {
      printing = true;
      take(taken);
    }
    // Asked to stop, the files being worked on are given a moment to end; one that does not
    // (a schema that never ends compiling) does not hold the run: what was said stays said,
    // and a file not yet in place is left as it was. A batch being printed is printed whole.
    bool giveUp = false;
    if (gStop.load()) {
      if (!stopping) stopAsked = std::chrono::steady_clock::now();
      stopping = true;
      giveUp = !workerPrints &&
               std::chrono::steady_clock::now() - stopAsked > std::chrono::seconds(2);
    }
    const std::size_t shown = printed - taken.size();
    lock.unlock();
    if (!workerPrints) print(taken, shown);
    if (giveUp) {
      progress.Clear();
      std::fflush(stdout);
      std::fputs("efin: interrompido; os arquivos ainda em andamento ficaram como estavam\n", stderr);
      std::_Exit(StopOnSignal::ExitStatus());
    }
  }
  for (std::thread& t : threads) t.join();
  return !gStop.load();
}

std::size_t FlushWindow() {
  struct rlimit files {};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 256;
  const rlim_t spare = files.rlim_cur > 256 ? (files.rlim_cur - 256) / 2 : 0;
  return static_cast<std::size_t>(std::clamp<rlim_t>(spare, 1, 256));
}

}  // namespace efin::tools
