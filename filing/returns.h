#pragma once

// The authority's returns read into a semester's ledger, trusted only when they deserve it: a
// return is recorded whole or not at all, signed by the certificate the ledger trusts, naming
// events of this ledger, one receipt to one event; an answer to an older sending of an event is
// told apart from one to its last batch.

#include "ledger.h"

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace efin::filing {

struct ReturnsOptions {
  // The fingerprints of the certificates whose returns are recorded; empty: the ledger's, or,
  // for a ledger that has none yet, the first return's signer.
  std::set<std::string> trusted;
  bool acceptNewSigner = false;  // record returns of a signer not yet trusted, saying so
  std::string answeredBatch;     // the batch the returns answer ("" : told by the times)
  std::size_t workers = 1;       // how many returns are read at a time
  // Each line as it happens (error?, text), instead of kept in the report; may be empty.
  std::function<void(bool error, const std::string& line)> line;
};

// What reading the returns did, line by line as it happened (each either said or an error),
// and its counts.
struct ReturnsReport {
  // (error?, text), not yet made printable; none when the options took each as it happened
  std::vector<std::pair<bool, std::string>> lines;
  int accepted = 0, refused = 0, untrusted = 0, unreadable = 0, older = 0;
  bool changed = false;  // the ledger has something new to save
};

// Reads the returns `files` (each once, however often named) into `ledger`.
ReturnsReport RecordReturns(Ledger& ledger, const std::vector<std::string>& files,
                            ReturnsOptions options);

}  // namespace efin::filing
