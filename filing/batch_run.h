#pragma once

// A whole run of packing: the events examined on every core, planned against the ledger,
// written as batches and recorded in the ledger, every step said as a line. efin lote and the
// semester window's "Montar lotes" are this one call.

#include "batches.h"

#include <atomic>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace efin::filing {

// One file of the run, as a list gives it: `problem` when it cannot be worked on (said as an
// error), `repeated` when the same file came earlier (done once).
struct RunFile {
  std::string file, problem;
  bool repeated = false;
};

struct BatchRunRequest {
  // The files, one at a time (called by one thread at a time); false at the end.
  std::function<bool(RunFile&)> next;
  // Whether the list of files broke before its end (nothing is then written); may be empty.
  std::function<bool()> broken;
  // The folder every operand is in, when the files were named (else the files' own).
  std::optional<std::filesystem::path> common;
  bool synchronous = false;
  std::string output = ".";  // the batches' folder
  std::string ledger;        // "" : recibos.csv in the common folder
  std::size_t workers = 1;
  std::size_t leftOut = 0;   // files the caller already left out (and said)
  std::time_t now = 0;
  const std::atomic<bool>* stop = nullptr;  // asked to stop: nothing is written
  std::function<void(std::size_t examined)> progress;
};

// `common` narrowed to the folder it shares with `folder` (set to `folder` when empty): where a
// run's ledger goes when none is named.
void ShareFolder(std::optional<std::filesystem::path>& common, const std::filesystem::path& folder);

// A line of the run: an error or not; `ofRun` when it is said of the run as a whole (a command
// names itself before it), else of a file or a batch.
struct BatchLine {
  bool error = false, ofRun = false;
  std::string text;  // printable
};

// The exit status: 0 done, 1 refused or failed, 2 nothing could be done; -1 stopped.
int RunBatches(const BatchRunRequest& request, const std::function<void(const BatchLine&)>& say);

}  // namespace efin::filing
