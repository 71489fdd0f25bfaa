#pragma once

// Work on every core, taken back in the order it was given: a reader gives items one at a time,
// workers do them, and the finished ones at the head of the line are taken in order. Only a few
// wait at a time (four per worker), so memory stays flat however many items a run has.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace efin::tools {

template <class Item>
class OrderedWork {
 public:
  // `work(item, worker)` runs on one of `workers` threads (`worker` from 0, for what a thread
  // keeps of its own, such as a signer).
  OrderedWork(int workers, std::function<void(Item&, int)> work)
      : work_(std::move(work)), window_(static_cast<std::size_t>(workers) * 4) {
    for (int k = 0; k < workers; ++k) threads_.emplace_back([this, k] { Run(k); });
  }
  ~OrderedWork() { Stop(); }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Gives the next item; one that needs no work (`todo` false) is finished as it is.
  void Give(std::shared_ptr<Item> item, bool todo) {
    auto entry = std::make_shared<Entry>(Entry{std::move(item), !todo});
    {
      const std::lock_guard guard(lock_);
      line_.push_back(entry);
      if (todo) waiting_.push_back(entry);
    }
    changed_.notify_all();
  }

  // Hands the finished items at the head of the line to `take`, in order. While the window is
  // full it waits for the head; with `all`, it waits for every item given.
  void Take(bool all, const std::function<void(std::shared_ptr<Item>)>& take) {
    for (;;) {
      std::shared_ptr<Entry> entry;
      {
        std::unique_lock guard(lock_);
        if (all || line_.size() >= window_)
          changed_.wait(guard, [&] { return line_.empty() || line_.front()->done; });
        if (line_.empty() || !line_.front()->done) return;
        entry = line_.front();
        line_.pop_front();
      }
      take(std::move(entry->item));
    }
  }

  // No more items: the workers end once the last is done.
  void Stop() {
    {
      const std::lock_guard guard(lock_);
      giving_ = false;
    }
    changed_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  struct Entry {
    std::shared_ptr<Item> item;
    bool done;
  };
  void Run(int worker) {
    for (;;) {
      std::shared_ptr<Entry> entry;
      {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return !waiting_.empty() || !giving_; });
        if (waiting_.empty()) return;
        entry = waiting_.front();
        waiting_.pop_front();
      }
      work_(*entry->item, worker);
      {
        const std::lock_guard guard(lock_);
        entry->done = true;
      }
      changed_.notify_all();
    }
  }
  std::function<void(Item&, int)> work_;
  std::size_t window_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Entry>> waiting_;  // given, not yet taken by a worker
  std::deque<std::shared_ptr<Entry>> line_;     // every item not yet taken back, in order
  bool giving_ = true;
  std::vector<std::thread> threads_;
};

}  // namespace efin::tools
