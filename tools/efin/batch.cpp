#include "batch.h"

#include "printable.h"
#include "progress.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <thread>

namespace efin::tools {
namespace {

std::atomic<bool> gStop{false};

extern "C" void AskToStop(int) {
  gStop.store(true);
}

// Ctrl-C and SIGTERM ask the run to stop between files while it lasts; a second Ctrl-C ends the
// process at once, as usual.
class StopOnSignal {
 public:
  StopOnSignal() {
    gStop.store(false);
    struct sigaction ask {};
    ask.sa_handler = AskToStop;
    sigemptyset(&ask.sa_mask);
    ask.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &ask, &previousInt_);
    sigaction(SIGTERM, &ask, &previousTerm_);
  }
  ~StopOnSignal() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  struct sigaction previousInt_ {}, previousTerm_{};
};

}  // namespace

FileSource::FileSource(const std::vector<std::string>& operands) : operands_(&operands) {}

std::unique_ptr<FileSource> FileSource::FromList(const std::string& list) {
  std::unique_ptr<FileSource> source(new FileSource);
  if (list == "-") {
    source->list_ = stdin;
  } else {
    source->list_ = std::fopen(list.c_str(), "re");
    if (source->list_ == nullptr) return nullptr;
    source->ownsList_ = true;
  }
  return source;
}

FileSource::~FileSource() {
  if (ownsList_) std::fclose(list_);
}

bool FileSource::Next(std::string& file, std::size_t& index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (gStop.load()) return false;
  if (list_ == nullptr) {
    if (next_ >= operands_->size()) return false;
    file = (*operands_)[next_];
    index = next_++;
    return true;
  }
  // A line longer than any path, or holding a NUL byte, ends the list: a device or a file that
  // is not a list could otherwise be read without end.
  for (;;) {
    std::string name;
    int c = 0;
    bool bad = false;
    while ((c = std::getc(list_)) != EOF && c != '\n') {
      if (c == '\0' || name.size() >= kLongestName) {
        bad = true;
        break;
      }
      name.push_back(static_cast<char>(c));
    }
    if (bad) {
      broken_ = true;
      std::fprintf(stderr, "efin: a linha %zu da lista é longa demais ou tem um byte nulo; a "
                   "lista para aí\n", lines_ + 1);
      return false;
    }
    ++lines_;
    if (!name.empty() && name.back() == '\r') name.pop_back();
    if (!name.empty()) {
      file = std::move(name);
      index = next_++;
      return true;
    }
    if (c == EOF) return false;
  }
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

bool RunBatch(FileSource& source,
              const std::vector<std::function<FileOutcome(const std::string&)>>& work,
              const std::function<void(const std::string&, FileOutcome&)>& report) {
  StopOnSignal stop;
  // At most this many outcomes are worked on or wait to be printed at a time: a few dozen small
  // strings per worker, however long the list.
  const std::size_t window = 64 * work.size();
  // The printer is woken once this many outcomes wait (or a moment has passed, so that slow
  // files still show as they end): waking it for every file cost a switch of threads per file,
  // as much as the work of a small file, and took a core from the workers.
  const std::size_t batch = window / 4;
  constexpr auto kMoment = std::chrono::milliseconds(100);
  std::mutex mutex;
  std::condition_variable outcomesReady, roomFree;
  std::map<std::size_t, std::pair<std::string, FileOutcome>> ready;
  std::size_t printed = 0, handedOut = 0;
  int running = static_cast<int>(work.size()), waitingForRoom = 0;
  bool exhausted = false, printerWaiting = false;

  // A batch is ready for the printer once it starts with the next outcome to print: while one
  // slow file holds up the rest, the outcomes after it do not wake the printer one by one.
  auto printable = [&] { return ready.size() >= batch && ready.begin()->first == printed; };
  auto worker = [&](std::size_t k) {
    for (;;) {
      std::string file;
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++waitingForRoom;
        roomFree.wait(lock, [&] { return handedOut < printed + window || exhausted; });
        --waitingForRoom;
        if (exhausted) break;
        if (!source.Next(file, index)) {
          exhausted = true;
          roomFree.notify_all();
          break;
        }
        ++handedOut;
      }
      FileOutcome outcome = work[k](file);
      std::lock_guard<std::mutex> lock(mutex);
      ready.emplace(index, std::make_pair(std::move(file), std::move(outcome)));
      if (printerWaiting && printable()) outcomesReady.notify_one();
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0) outcomesReady.notify_one();
  };
  std::vector<std::thread> threads;
  threads.reserve(work.size());
  for (std::size_t k = 0; k < work.size(); ++k) threads.emplace_back(worker, k);

  Progress progress(source.KnownTotal());
  std::vector<std::pair<std::string, FileOutcome>> taken;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex);
    printerWaiting = true;
    outcomesReady.wait_for(lock, kMoment, [&] { return printable() || running == 0; });
    printerWaiting = false;
    // Every outcome that is next in the list's order; the rest wait for the ones before them.
    for (auto it = ready.begin(); it != ready.end() && it->first == printed; ++printed) {
      taken.push_back(std::move(it->second));
      it = ready.erase(it);
    }
    const bool done = running == 0 && ready.empty();
    if (waitingForRoom > 0 && !taken.empty()) roomFree.notify_all();
    lock.unlock();
    std::size_t shown = printed - taken.size();
    for (auto& [file, outcome] : taken) {
      report(file, outcome);
      progress.Step(++shown);
    }
    taken.clear();
    if (done) break;
  }
  for (std::thread& t : threads) t.join();
  return !gStop.load();
}

}  // namespace efin::tools
