#pragma once

// Files written on every core, put in place in order a window at a time, each window flushed to
// the disk once, so that nothing is said done before it is on the disk.

#include "file_target.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace efin::core {

// How many written files wait for one flush: up to 256, fewer when the process may not hold
// two descriptors open for each beside what it needs otherwise.
std::size_t FlushWindow();

// Grows the process's table of descriptors, before a run's `workers` start, to what the run holds
// open at most. Growing it later, with the workers running, makes the thread that opens a file
// wait until every core has passed a quiescent point: milliseconds each time, several times
// while a run fills its window of files held open. With one thread it costs nothing of the kind.
void ReserveDescriptors(std::size_t workers);

// What a run made, held until the files it wrote are in place, so nothing is said done before
// its flush: a window of staged files is flushed together and put in place, and their new
// names are flushed with the next window's contents (one flush of the disk for both); each item
// is then reported in the order it came. A file that cannot be put in place, or whose name
// cannot be flushed, is reported as failed with why.
template <class Item>
class StagedWindow {
 public:
  struct Hooks {
    std::function<std::unique_ptr<StagedFile>&(Item&)> file;  // the item's staged file
    std::function<void(Item&, const std::string& why)> failed;
    std::function<void(Item&)> report;
  };
  explicit StagedWindow(Hooks hooks, std::size_t size = FlushWindow())
      : hooks_(std::move(hooks)), size_(size) {}
  ~StagedWindow() { Finish(); }
  StagedWindow(const StagedWindow&) = delete;
  StagedWindow& operator=(const StagedWindow&) = delete;

  void Add(Item item) {
    held_.push_back(std::move(item));
    if (held_.size() >= size_) Flush();  // however many of them wrote a file: memory stays flat
  }
  // Puts the files held in place, and reports what an earlier window put in place.
  void Flush() {
    std::vector<StagedFile> files;
    std::vector<Item*> owners;
    for (Item& item : held_) {
      std::unique_ptr<StagedFile>& f = hooks_.file(item);
      if (!f) continue;
      files.push_back(std::move(*f));
      f.reset();
      owners.push_back(&item);
    }
    std::string earlier;
    const std::vector<std::string> why = FileTarget::PutInPlace(files, &names_, &earlier);
    Settle(earlier);
    for (std::size_t k = 0; k < owners.size(); ++k) {
      if (why[k].empty())
        placed_.push_back(owners[k]);
      else
        hooks_.failed(*owners[k], why[k]);
    }
    earlier_ = std::move(held_);
    held_.clear();
    if (owners.empty()) Settle("");  // nothing of this window waits for a flush
  }
  // Everything held in place, flushed and reported.
  void Finish() {
    Flush();
    Settle(names_.Flush({}));
  }

 private:
  // The earlier window's names are on the disk (or failed with `why`): its items are reported.
  void Settle(const std::string& why) {
    if (!why.empty())
      for (Item* item : placed_) hooks_.failed(*item, why);
    for (Item& item : earlier_) hooks_.report(item);
    earlier_.clear();
    placed_.clear();
  }
  Hooks hooks_;
  std::size_t size_;
  std::vector<Item> held_, earlier_;
  std::vector<Item*> placed_;  // the items of `earlier_` whose files went in
  NewNames names_;
};

}  // namespace efin::core
