/*
 * Puts planned batches on disk and records what was placed. WriteBatches builds each batch's text
 * on the workers, stages it as a file and passes it to a window that reports the outcome through
 * `done`. BatchSendings is told of each placed batch through Carry, and Save then writes the
 * ledger once. Carry must come before Save, since Save adds new rows only for batches Carry was
 * given.
 */
#include "batches.h"

#include "file_target.h"
#include "ordered_run.h"
#include "plain_file.h"
#include "staged_window.h"
#include "xml_node.h"

#include <algorithm>

namespace efin::filing {

void WriteBatches(const BatchPlan& plan, const std::vector<const PlannedBatch*>& kept,
                  const BatchLayout& layout, const PackedStore& packed, const BatchFolder& folder,
                  std::size_t workers,
                  const std::function<void(const PlannedBatch&, const std::string& why)>& done) {
  struct Item {
    const PlannedBatch* batch = nullptr;
    std::unique_ptr<core::StagedFile> staged;
    std::string why;
  };
  core::StagedWindow<Item> window(
      {[](Item& item) -> std::unique_ptr<core::StagedFile>& { return item.staged; },
       [](Item& item, const std::string& failure) { item.why = failure; },
       [&](Item& item) { done(*item.batch, item.why); }});
  core::ReserveDescriptors(workers);
  std::size_t at = 0;
  core::OrderedRun<Item> run;
  // Kept batches are recognised by address, so `kept` must point into this same plan.batches, and
  // that vector must not grow or move in between.
  run.next = [&](Item& item) {
    while (at < plan.batches.size() &&
           std::find(kept.begin(), kept.end(), &plan.batches[at]) != kept.end())
      ++at;
    if (at == plan.batches.size()) return false;
    item.batch = &plan.batches[at++];
    return true;
  };
  run.work = [&](Item& item, std::size_t) {
    const PlannedBatch& b = *item.batch;
    const std::string text = BatchText(layout, b.declarant, packed, b.events, item.why);
    // BatchText reports failure through `why`; an item that returns here has no staged file, and
    // its reason travels on to `done`.
    if (!item.why.empty()) return;
    if (text.size() > core::TXMLDocument::kMaxFileBytes) {
      item.why = "o lote passaria do tamanho que os leitores de lotes leem";
      return;
    }
    try {
      item.staged = std::make_unique<core::StagedFile>(
          core::FileTarget::New(folder.fd, b.name, folder.name + "/" + b.name).Stage([&](int fd) {
            return WriteAll(fd, text);
          }));
    } catch (const Error& e) {
      item.why = e.what();
    }
  };
  run.report = [&](Item& item) { window.Add(std::move(item)); };
  core::RunOrdered(workers, run);
  window.Finish();
}

LedgerRow BatchSendings::RowOf(const Packed& p, std::uint32_t index, const PlannedBatch& b) const {
  return SendingRow(p, plan_.relative[index], BatchInLedger(batchFolder_, ledgerFolder_, b.name),
                    b.packedAt);
}

std::vector<std::string> BatchSendings::Carry(const PlannedBatch& batch) {
  // Only events the ledger already holds are changed here; those new to it are counted and left
  // for Save. The pointer is kept, so the plan must outlive this object.
  events_ += batch.events.size();
  placed_.push_back(&batch);
  std::vector<std::string> said;
  for (const std::uint32_t index : batch.events) {
    const Packed p = packed_.Get(index);
    if (ledger_.Find(p.id) == nullptr) continue;
    if (std::string line = RecordResend(ledger_, RowOf(p, index, batch), p.file); !line.empty())
      said.push_back(std::move(line));
  }
  return said;
}

bool BatchSendings::Save(const std::string& path, std::string& why) {
  std::size_t batchAt = 0, eventAt = 0;
  // Hands out one new row per call, resuming at batchAt and eventAt. With batches of 3 and 2
  // events, where the ledger knows only the second event, it yields four rows and then false.
  const auto more = [&](LedgerRow& row) {
    for (; batchAt < placed_.size(); ++batchAt, eventAt = 0) {
      const PlannedBatch* b = placed_[batchAt];
      while (eventAt < b->events.size()) {
        const std::uint32_t index = b->events[eventAt++];
        const Packed p = packed_.Get(index);
        if (ledger_.Find(p.id) != nullptr) continue;
        row = RowOf(p, index, *b);
        return true;
      }
    }
    return false;
  };
  return ledger_.Save(path, why, more);
}

}  // namespace efin::filing
