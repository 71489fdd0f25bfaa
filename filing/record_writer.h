#pragma once

// A record of efin gerar (JSON or a CSV row) written into its event's document: each value
// cleaned as the editors clean it, converted from how spreadsheets write it, and every change
// said; and the id a record without one is given.

#include "document_values.h"
#include "editions.h"
#include "layout.h"
#include "printable.h"
#include "records_input.h"
#include "value_cleaning.h"
#include "xml_node.h"

#include <libxml/tree.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace efin::filing {

// A value changed on its way into the file: the kind of change (said once for all its places),
// whether it loses information, where, and the line --detalhes prints.
struct Change {
  std::string kind;
  bool lossy;
  std::string where, detail;
};

// The changes made to a run's values, one line per kind: how many and the first few places,
// the kinds that lose information first.
class ChangeSummary {
 public:
  void Add(const Change& change, const std::string& record) {
    auto [at, fresh] = index_.emplace(change.kind, kinds_.size());
    if (fresh) kinds_.push_back({change.kind, change.lossy, 0, {}});
    Kind& k = kinds_[at->second];
    if (k.places.size() < kShown) k.places.push_back(record + " " + change.where);
    ++k.count;
  }
  // One line per kind ("aviso: ... em N valor(es): ..."), for whoever says them.
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const bool lossy : {true, false})
      for (const Kind& k : kinds_) {
        if (k.lossy != lossy) continue;
        std::string places;
        for (const std::string& p : k.places) places += (places.empty() ? "" : ", ") + p;
        if (k.count > k.places.size()) places += " e mais " + std::to_string(k.count - k.places.size());
        out.push_back(std::string("aviso") + (lossy ? " (perde informação)" : "") + ": " + k.kind +
                      " em " + std::to_string(k.count) + " valor(es): " + places);
      }
    return out;
  }

 private:
  static constexpr std::size_t kShown = 3;
  struct Kind {
    std::string kind;
    bool lossy;
    std::size_t count;
    std::vector<std::string> places;
  };
  std::vector<Kind> kinds_;
  std::map<std::string, std::size_t> index_;
};

// What one record gave: its errors (it is then not written) and the changes made to its values.
struct Outcome {
  std::vector<std::string> errors;
  std::vector<Change> warnings;
};

// How each value is cleaned.
using Cleaning = std::function<efin::CleaningRule(const core::LayoutRule&)>;

// Writes the members of `object` through `writer` in the layout's order, each value cleaned as
// the editors clean it; what the layout does not know is an error naming it. `path` names the
// group in messages (items as the record counts them), `written` is its path for the writer
// ("" for the event, else ending in "/").
void Build(layouts::ValueWriter& writer, const core::LayoutRule& rule, const Json& object,
           const std::string& path, const std::string& written, bool event, const Cleaning& cleaning,
           Outcome& o);

// The document of a record of `edition`: its values written in the layout's order, each cleaned
// by `cleaning`; a choice given both ways and groups left empty settled; the id `id`, or, when
// the record gives none, one made from the document (`madeId` set); then validated. What keeps
// it from being written is in `o.errors`.
std::unique_ptr<core::TXMLDocument> RecordDocument(const layouts::Edition& edition, const Json& object,
                                                   std::string& id, bool& madeId,
                                                   const Cleaning& cleaning, Outcome& o);

// An id for a record that has none, made from the document the record gives (its id left
// empty): the same record gives the same id in every run, another record another id, so a
// resumed or repeated run finds its own files and never takes another record's name. 18 of the
// digest's digits after "ID" (the 20 characters an event id may have).
std::string MadeId(const core::TXMLDocument& doc);

}  // namespace efin::filing
