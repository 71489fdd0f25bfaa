#include "worker_processes.h"

#include <dirent.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace efin::core {

BytesOut& BytesOut::Num(std::uint64_t number) {
  char raw[sizeof number];
  std::memcpy(raw, &number, sizeof number);
  bytes_.append(raw, sizeof raw);
  return *this;
}

BytesOut& BytesOut::Str(std::string_view text) {
  Num(text.size());
  bytes_.append(text);
  return *this;
}

bool BytesIn::Num(std::uint64_t& number) {
  if (bytes_.size() - at_ < sizeof number) return false;
  std::memcpy(&number, bytes_.data() + at_, sizeof number);
  at_ += sizeof number;
  return true;
}

bool BytesIn::Str(std::string& text) {
  std::uint64_t size = 0;
  if (!Num(size) || bytes_.size() - at_ < size) return false;
  text.assign(bytes_.substr(at_, size));
  at_ += size;
  return true;
}

bool CanForkWorkers() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  int threads = 0;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++threads;
  closedir(tasks);
  return threads == 1;
}

namespace {

// Each message: the item's place and the length of its bytes, then the bytes.
struct Header {
  std::uint64_t place = 0;
  std::uint64_t size = 0;
};

bool WriteFull(int fd, const char* from, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, from, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    from += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A worker's life: each request read, served and answered, until the run closes its socket.
// Requests come many to a read, and their answers go back a few together: one wake-up of each
// process for a group of items, not one for each. `working` is where the worker says which item
// it is working on (its place + 1), in memory the run shares: a worker that ends in an item is
// known to have ended in that one, though the answers of those before it were still unsent.
[[noreturn]] void ServeRequests(int fd, std::size_t k, const WorkerProcesses::Serve& serve,
                                std::atomic<std::uint64_t>* working) {
  constexpr std::size_t kAnswersAtOnce = 8;
  std::string received, answers, bytes;
  std::size_t at = 0, served = 0;
  for (;;) {
    Header header;
    while (received.size() - at >= sizeof header) {
      std::memcpy(&header, received.data() + at, sizeof header);
      if (received.size() - at - sizeof header < header.size) break;
      bytes.assign(received, at + sizeof header, header.size);
      at += sizeof header + header.size;
      working->store(header.place + 1, std::memory_order_relaxed);
      serve(bytes, k);
      const Header answer{header.place, bytes.size()};
      answers.append(reinterpret_cast<const char*>(&answer), sizeof answer).append(bytes);
      // A few at a time, so that the run sends more before this worker runs out.
      if (++served % kAnswersAtOnce == 0) {
        if (!WriteFull(fd, answers.data(), answers.size())) _exit(0);
        answers.clear();
      }
    }
    if (!answers.empty()) {
      if (!WriteFull(fd, answers.data(), answers.size())) _exit(0);
      answers.clear();
    }
    received.erase(0, at);
    at = 0;
    char chunk[65536];
    ssize_t n;
    do n = read(fd, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n <= 0) _exit(0);
    received.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string WhyEnded(int status) {
  if (WIFSIGNALED(status))
    return "o processo de trabalho que o lia terminou de repente (sinal " +
           std::to_string(WTERMSIG(status)) + "); os demais seguiram";
  if (WIFEXITED(status))
    return "o processo de trabalho que o lia saiu com o código " +
           std::to_string(WEXITSTATUS(status)) + "; os demais seguiram";
  return "o processo de trabalho que o lia deixou de responder; os demais seguiram";
}

}  // namespace

WorkerProcesses::WorkerProcesses(std::size_t count, Serve serve)
    : serve_(std::move(serve)), workers_(count) {
  void* shared = mmap(nullptr, count * sizeof(std::atomic<std::uint64_t>),
                      PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return;
  working_ = static_cast<std::atomic<std::uint64_t>*>(shared);
  for (std::size_t k = 0; k < count; ++k) new (&working_[k]) std::atomic<std::uint64_t>(0);
  started_ = true;
  for (std::size_t k = 0; k < count && started_; ++k) started_ = Start(k);
  if (started_) return;
  Stop();  // the ones that started end at once: their sockets close
  workers_.assign(count, Worker{});
}

WorkerProcesses::~WorkerProcesses() {
  Stop();
  if (working_ != nullptr) munmap(working_, workers_.size() * sizeof(std::atomic<std::uint64_t>));
}

void WorkerProcesses::Stop() {
  for (Worker& w : workers_) {
    if (w.socket >= 0) close(w.socket);  // an idle worker ends at once when its socket closes
    if (w.pid > 0) {
      if (!w.waiting.empty()) kill(w.pid, SIGKILL);
      while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

bool WorkerProcesses::Start(std::size_t k) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  working_[k].store(0, std::memory_order_relaxed);
  // What stdio holds is written now, or the copy would write it again.
  std::fflush(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(pair[0]);
    close(pair[1]);
    return false;
  }
  if (pid == 0) {
    close(pair[0]);
    for (std::size_t j = 0; j < workers_.size(); ++j)
      if (j != k && workers_[j].socket >= 0) close(workers_[j].socket);
    // A worker ends with the run, however the run ends; the run alone answers Ctrl-C, so that
    // the files being worked on are finished.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    ServeRequests(pair[1], k, serve_, &working_[k]);
  }
  close(pair[1]);
  workers_[k].pid = pid;
  workers_[k].socket = pair[0];
  return true;
}

// A worker takes requests once half of what it held is answered, and then until it is full:
// requests go many to a send, and a worker is woken once for them.
bool WorkerProcesses::Open(const Worker& w) {
  return w.socket >= 0 && w.waiting.size() < kDepth && (w.filling || w.waiting.size() <= kDepth / 2);
}

bool WorkerProcesses::HasRoom() const {
  if (!resend_.empty()) return false;
  bool anyAlive = false;
  for (const Worker& w : workers_) {
    if (w.socket < 0) continue;
    anyAlive = true;
    if (Open(w)) return true;
  }
  return !anyAlive;  // with none left, Send says so at once
}

void WorkerProcesses::Write(Worker& w, std::uint64_t place, const std::string& bytes) {
  const Header header{place, bytes.size()};
  w.outbox.append(reinterpret_cast<const char*>(&header), sizeof header).append(bytes);
  w.waiting.emplace_back(place, bytes);
  ++inFlight_;
}

bool WorkerProcesses::Send(std::uint64_t place, const std::string& bytes) {
  Worker* best = nullptr;
  for (Worker& w : workers_)
    if (Open(w) && (best == nullptr || w.waiting.size() < best->waiting.size())) best = &w;
  if (best == nullptr)
    for (Worker& w : workers_)
      if (w.socket >= 0 && (best == nullptr || w.waiting.size() < best->waiting.size())) best = &w;
  if (best == nullptr) return false;
  Write(*best, place, bytes);  // sent by Wait, with the others for the same worker
  best->filling = best->waiting.size() < kDepth;
  return true;
}

void WorkerProcesses::Lost(std::size_t k,
                           const std::function<void(std::uint64_t, const std::string&)>& lost) {
  Worker& w = workers_[k];
  close(w.socket);
  kill(w.pid, SIGKILL);  // one that broke the exchange may still be alive
  int status = 0;
  while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::string why = WhyEnded(status);
  const std::uint64_t working = working_[k].load(std::memory_order_relaxed);
  auto waiting = std::move(w.waiting);
  inFlight_ -= waiting.size();
  w = Worker{};
  // The item it was working on is lost; the rest (answered but unsent, or not begun) go again.
  for (auto& request : waiting) {
    if (request.first + 1 == working)
      lost(request.first, why);
    else
      resend_.push_back(std::move(request));
  }
  Start(k);
}

void WorkerProcesses::Wait(
    int timeoutMs, const std::function<void(std::uint64_t, std::string&)>& answered,
    const std::function<void(std::uint64_t, const std::string&)>& lost, int wakeFd) {
  // What a worker that ended had queued goes to the others first.
  while (!resend_.empty()) {
    Worker* best = nullptr;
    for (Worker& w : workers_)
      if (w.socket >= 0 && w.waiting.size() < kDepth &&
          (best == nullptr || w.waiting.size() < best->waiting.size()))
        best = &w;
    if (best == nullptr) break;
    Write(*best, resend_.front().first, resend_.front().second);
    resend_.pop_front();
  }
  // A worker that cannot take what it is sent has ended: its end is read below.
  for (Worker& w : workers_) {
    if (w.socket < 0 || w.outbox.empty()) continue;
    WriteFull(w.socket, w.outbox.data(), w.outbox.size());
    w.outbox.clear();
  }
  bool anyAlive = false;
  for (const Worker& w : workers_) anyAlive = anyAlive || w.socket >= 0;
  if (!anyAlive) {
    for (auto& request : resend_) lost(request.first, "nenhum processo de trabalho pôde ser iniciado");
    resend_.clear();
    return;
  }
  std::vector<pollfd> ready;
  std::vector<std::size_t> of;
  for (std::size_t k = 0; k < workers_.size(); ++k)
    if (workers_[k].socket >= 0 && !workers_[k].waiting.empty()) {
      ready.push_back({workers_[k].socket, POLLIN, 0});
      of.push_back(k);
    }
  const std::size_t sockets = ready.size();
  if (wakeFd >= 0) ready.push_back({wakeFd, POLLIN, 0});
  if (ready.empty()) return;
  const int polled = poll(ready.data(), ready.size(), timeoutMs);
  if (polled <= 0) return;
  for (std::size_t i = 0; i < sockets; ++i) {
    if (ready[i].revents == 0) continue;
    Worker& w = workers_[of[i]];
    // All it has sent so far: a long answer comes in many pieces.
    bool ended = false;
    for (;;) {
      char chunk[65536];
      const ssize_t n = recv(w.socket, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        ended = true;
        break;
      }
      w.received.append(chunk, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof chunk) break;
    }
    for (;;) {
      Header header;
      if (w.received.size() < sizeof header) break;
      std::memcpy(&header, w.received.data(), sizeof header);
      if (w.waiting.empty() || header.place != w.waiting.front().first) {
        Lost(of[i], lost);  // an answer to nothing asked: the exchange is broken
        ended = false;
        break;
      }
      if (w.received.size() - sizeof header < header.size) break;
      std::string bytes = w.received.substr(sizeof header, header.size);
      w.received.erase(0, sizeof header + header.size);
      w.waiting.pop_front();
      --inFlight_;
      answered(header.place, bytes);
    }
    if (ended) Lost(of[i], lost);
  }
}

}  // namespace efin::core
