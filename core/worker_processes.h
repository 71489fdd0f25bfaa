#pragma once

// Workers as processes of their own, for runs of many documents: libxml2 (and xmlsec over it)
// takes one lock of the whole process to make, reference and free each dictionary and hash
// table, several times for each document, so threads of one process wait on each other; forked
// processes share no such lock. Each item travels to a worker as bytes and its result comes back
// the same way.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace efin::core {

// Fields packed one after another, each with its length, into `bytes`.
class BytesOut {
 public:
  explicit BytesOut(std::string& bytes) : bytes_(bytes) {}
  BytesOut& Str(std::string_view text);
  BytesOut& Num(std::uint64_t number);

 private:
  std::string& bytes_;
};

// The same fields read back in their order; each read is false once the bytes end early.
class BytesIn {
 public:
  explicit BytesIn(std::string_view bytes) : bytes_(bytes) {}
  bool Str(std::string& text);
  bool Num(std::uint64_t& number);
  template <class Number>
  bool Int(Number& number) {
    std::uint64_t n = 0;
    if (!Num(n)) return false;
    number = static_cast<Number>(n);
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Whether this process may start workers by forking: only when it runs one thread (a forked
// copy of a process with others could find a lock held forever by a thread it does not have).
bool CanForkWorkers();

// `count` worker processes, each running `serve` on the bytes of each request it is sent and
// sending back what `serve` left in them. Requests are answered in the order sent to a worker.
class WorkerProcesses {
 public:
  using Serve = std::function<void(std::string& bytes, std::size_t worker)>;
  WorkerProcesses(std::size_t count, Serve serve);
  ~WorkerProcesses();  // the workers are told to end and waited for
  WorkerProcesses(const WorkerProcesses&) = delete;
  WorkerProcesses& operator=(const WorkerProcesses&) = delete;

  // Whether every worker started (when not, none runs and the caller works on threads).
  bool Started() const { return started_; }
  // Whether a worker can take one more request now.
  bool HasRoom() const;
  // Sends the request of item `place` to the least busy worker; false when none is left.
  bool Send(std::uint64_t place, const std::string& bytes);
  std::size_t InFlight() const { return inFlight_; }

  // Sends what was asked and waits up to `timeoutMs` for answers (or less, once `wakeFd` can be
  // read): each answer to `answered`; the request a worker was working on when it ended, to
  // `lost` with why. The worker is started again, and its other requests go to the others.
  void Wait(int timeoutMs,
            const std::function<void(std::uint64_t place, std::string& bytes)>& answered,
            const std::function<void(std::uint64_t place, const std::string& why)>& lost,
            int wakeFd = -1);

 private:
  struct Worker {
    pid_t pid = -1;
    int socket = -1;
    std::deque<std::pair<std::uint64_t, std::string>> waiting;  // sent, not answered: in order
    std::string received;  // bytes read and not yet a whole answer
    std::string outbox;    // requests not yet sent
    bool filling = false;  // taking requests until it is full
  };
  static bool Open(const Worker& w);
  bool Start(std::size_t k);
  void Stop();
  // Ends worker `k` after it broke, and starts another in its place.
  void Lost(std::size_t k, const std::function<void(std::uint64_t, const std::string&)>& lost);
  void Write(Worker& w, std::uint64_t place, const std::string& bytes);
  Serve serve_;
  std::vector<Worker> workers_;
  std::atomic<std::uint64_t>* working_ = nullptr;  // shared with the workers, one for each
  std::size_t inFlight_ = 0;
  bool started_ = false;
  std::deque<std::pair<std::uint64_t, std::string>> resend_;
  static constexpr std::size_t kDepth = 64;  // requests a worker holds at a time
};

}  // namespace efin::core
