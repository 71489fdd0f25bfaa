#pragma once

// Work on every core, reported in the order it was given: the workers take items one at a time
// from `next`, work on them, and the finished ones are reported in order. Only a window of items
// is worked on or waits to be reported at a time, so memory stays flat however many items a
// run has. The one parallel engine of the programs: files to sign or validate, records to make
// into files, batches to write.

#include "worker_processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace efin::core {

template <class Item>
struct OrderedRun {
  // The next item into `item`; false when there are no more (or the run was asked to stop).
  // Called by the workers one at a time, so a reader needs no lock of its own.
  std::function<bool(Item& item)> next;
  // Works on one item, on worker `worker` (from 0, for what a thread keeps of its own, such as a
  // signer's key).
  std::function<void(Item& item, std::size_t worker)> work;
  // Each item, in the order `next` gave them, by one thread at a time.
  std::function<void(Item& item)> report;
  // After each group of reports (to flush what they printed); may be empty.
  std::function<void()> reported;
  // Every moment (100 ms) on the calling thread, told whether a worker is reporting meanwhile;
  // may be empty. It may end the process (a run asked to stop whose last items never end).
  std::function<void(bool workerReporting)> moment;

  // When all three are given, and the process runs no other thread, the workers are processes
  // of their own (see WorkerProcesses): an item goes to one as `pack` makes it into bytes and
  // comes back the same way, worked on. `work` must then keep nothing but in the item. `lost`
  // marks an item whose worker ended before it was done (a crash on it), with why.
  std::function<void(const Item& item, std::string& bytes)> pack;
  std::function<bool(std::string_view bytes, Item& item)> unpack;
  std::function<void(Item& item, const std::string& why)> lost;
};

// The items of `run` worked on in `workers` processes; false when they could not be started
// (nothing was asked of `run` then). The items are read on a thread of their own, so a slow
// list holds up no report.
template <class Item>
bool RunOrderedInProcesses(std::size_t workers, const OrderedRun<Item>& run) {
  WorkerProcesses processes(workers, [&run](std::string& bytes, std::size_t k) {
    Item item{};
    const bool read = run.unpack(bytes, item);
    bytes.clear();
    if (!read) return;  // an empty answer reads as none
    run.work(item, k);
    run.pack(item, bytes);
  });
  if (!processes.Started()) return false;
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  constexpr auto kMoment = std::chrono::milliseconds(100);
  const std::size_t window = 256 * workers;

  std::mutex mutex;
  std::condition_variable roomFree;
  std::deque<Item> read;  // read, not yet sent
  bool readerDone = false;
  std::thread reader([&] {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        roomFree.wait(lock, [&] { return read.size() < window; });
      }
      Item item{};
      const bool more = run.next(item);
      bool wasEmpty = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        wasEmpty = read.empty();
        if (more)
          read.push_back(std::move(item));
        else
          readerDone = true;
      }
      // Woken only when there was nothing to send: an item added to others already waiting
      // is taken with them.
      const char one = 1;
      if (wasEmpty || !more) (void)!write(wake[1], &one, 1);
      if (!more) return;
    }
  });

  std::map<std::uint64_t, Item> sent, done;
  std::uint64_t given = 0, printed = 0;
  bool exhausted = false;
  std::string bytes;
  auto answered = [&](std::uint64_t place, std::string& answer) {
    auto it = sent.find(place);
    if (it == sent.end()) return;
    if (answer.empty() || !run.unpack(answer, it->second))
      run.lost(it->second, "a resposta do processo de trabalho que o lia não pôde ser lida");
    done.emplace(place, std::move(it->second));
    sent.erase(it);
  };
  auto lost = [&](std::uint64_t place, const std::string& why) {
    auto it = sent.find(place);
    if (it == sent.end()) return;
    run.lost(it->second, why);
    done.emplace(place, std::move(it->second));
    sent.erase(it);
  };
  auto lastMoment = std::chrono::steady_clock::now();
  for (;;) {
    char drained[256];
    while (::read(wake[0], drained, sizeof drained) > 0) {
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      while (!read.empty() && given - printed < window && processes.HasRoom()) {
        bytes.clear();
        run.pack(read.front(), bytes);
        const std::uint64_t place = given++;
        sent.emplace(place, std::move(read.front()));
        read.pop_front();
        if (!processes.Send(place, bytes))
          lost(place, "nenhum processo de trabalho pôde ser iniciado");
      }
      exhausted = readerDone && read.empty();
    }
    roomFree.notify_one();
    if (exhausted && sent.empty() && done.empty()) break;
    processes.Wait(static_cast<int>(kMoment.count()), answered, lost, wake[0]);
    bool any = false;
    while (!done.empty() && done.begin()->first == printed) {
      run.report(done.begin()->second);
      done.erase(done.begin());
      ++printed;
      any = true;
    }
    if (any && run.reported) run.reported();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastMoment >= kMoment) {
      lastMoment = now;
      if (run.moment) run.moment(false);
    }
  }
  reader.join();
  close(wake[0]);
  close(wake[1]);
  return true;
}

template <class Item>
void RunOrdered(std::size_t workers, const OrderedRun<Item>& run) {
  if (workers == 0) workers = 1;
  if (workers > 1 && run.pack && run.unpack && run.lost && CanForkWorkers() &&
      RunOrderedInProcesses(workers, run))
    return;
  // At most this many items are worked on or wait to be reported at a time.
  const std::size_t window = 64 * workers;
  // Items are reported this many at a time (or once a moment has passed, so that slow items
  // still show as they end), by the worker that finishes the one completing a group: handing
  // each group to a thread of its own cost a switch of threads per group, and that thread, woken
  // on a core the workers had, could stop a worker while it held something the others needed.
  const std::size_t group = window / 4;
  constexpr auto kMoment = std::chrono::milliseconds(100);
  std::mutex mutex, reading;
  std::condition_variable ended, roomFree;
  // The items done and not yet reported, each at its place in the order modulo the window (the
  // window holds every place handed out and not reported). Nothing is allocated or freed while
  // the lock is held: a thread held up in the allocator would hold up every worker.
  std::vector<std::optional<Item>> ready(window);
  std::size_t readyCount = 0, printed = 0, handedOut = 0, given = 0;
  std::size_t running = workers;
  int waitingForRoom = 0;
  bool exhausted = false;
  bool printing = false;  // one thread at a time reports, so items come out in order

  // A group is ready once it starts with the next item to report: while one slow item holds up
  // the rest, the items after it are not reported one by one.
  auto printable = [&] { return readyCount >= group && ready[printed % window].has_value(); };
  // With the lock held, and the reporter's place taken: every item that is next in order (the
  // rest wait for the ones before them) into `taken`.
  auto take = [&](std::vector<Item>& taken) {
    for (auto* next = &ready[printed % window]; next->has_value();
         next = &ready[++printed % window]) {
      taken.push_back(std::move(**next));
      next->reset();
      --readyCount;
    }
    if (waitingForRoom > 0 && !taken.empty()) roomFree.notify_all();
  };
  // Without the lock: what `take` gave, reported in order, and then each group completed
  // meanwhile (whose last item came while this thread reported, so no one else took it up);
  // then the reporter's place is free.
  auto print = [&](std::vector<Item>& taken) {
    for (;;) {
      for (Item& item : taken) run.report(item);
      if (!taken.empty() && run.reported) run.reported();
      taken.clear();
      std::lock_guard<std::mutex> lock(mutex);
      if (printable()) {
        take(taken);
        continue;
      }
      printing = false;
      if (running == 0) ended.notify_one();
      return;
    }
  };
  auto worker = [&](std::size_t k) {
    std::vector<Item> taken;
    taken.reserve(window);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++waitingForRoom;
        roomFree.wait(lock, [&] { return handedOut < printed + window || exhausted; });
        --waitingForRoom;
        if (exhausted) break;
        ++handedOut;  // a place taken before the next item is read, so the window holds
      }
      // The next item is read without the run's lock: a slow reader holds up no report.
      Item item{};
      std::size_t place = 0;
      bool more = false;
      {
        std::lock_guard<std::mutex> lock(reading);
        more = run.next(item);
        if (more) place = given++;
      }
      if (!more) {
        std::lock_guard<std::mutex> lock(mutex);
        --handedOut;
        exhausted = true;
        roomFree.notify_all();
        break;
      }
      run.work(item, k);
      std::unique_lock<std::mutex> lock(mutex);
      ready[place % window].emplace(std::move(item));
      ++readyCount;
      if (printing || !printable()) continue;
      printing = true;
      take(taken);
      lock.unlock();
      print(taken);
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (--running == 0) ended.notify_one();
  };
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (std::size_t k = 0; k < workers; ++k) threads.emplace_back(worker, k);

  // This thread reports what waits once a moment has passed, and the rest at the end.
  std::vector<Item> taken;
  taken.reserve(window);
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex);
    ended.wait_for(lock, kMoment, [&] { return running == 0 && !printing; });
    if (running == 0 && !printing && readyCount == 0) break;
    const bool workerPrints = printing;
    if (!workerPrints) {
      printing = true;
      take(taken);
    }
    lock.unlock();
    if (!workerPrints) print(taken);
    if (run.moment) run.moment(workerPrints);
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace efin::core
