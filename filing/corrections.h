#pragma once

// A correction of an event the authority accepted: its rectification (the same event with
// indRetificacao 2, its receipt and a new id) or its exclusion (evtExclusao quoting its receipt),
// made only for the event the ledger names with a receipt it gives that event alone.

#include "ledger.h"
#include "xml_node.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace efin::filing {

// What was made, or why not: `why` is the line to say (exit 1 refused, 2 unreadable).
struct Correction {
  std::unique_ptr<core::TXMLDocument> doc;
  std::string name;  // the new file's name: its id and its event's suffix
  std::string why;
  int exitCode = 0;
};

// The rectification of the event file `file`, by the ledger `ledger` (`ledgerShown` as it is
// named in messages), to be written in `folder`.
Correction Rectify(const Ledger& ledger, const std::string& ledgerShown, const std::string& file,
                   const std::string& folder, std::time_t now);
// The exclusion of the event `id` of the ledger at `ledgerPath`, to be written in `folder`.
Correction Exclude(const Ledger& ledger, const std::string& ledgerPath, const std::string& id,
                   const std::string& folder, std::time_t now);

// A correction written as a new file in `folder` when it validates (a file that fails
// validation is not left behind; whatever appears at the name meanwhile is neither followed nor
// replaced): its path, or its validation errors ("caminho: mensagem"), or why it could not be
// written; `exitCode` 0 when written.
struct SavedCorrection {
  std::string path;
  std::vector<std::string> errors;
  std::string why;
  int exitCode = 0;
};
SavedCorrection SaveCorrection(Correction& made, const std::string& folder);

// What keeps a made document from being written: its validation's errors, "caminho: mensagem".
std::vector<std::string> ErrorsOf(const core::TXMLDocument& doc);

}  // namespace efin::filing
