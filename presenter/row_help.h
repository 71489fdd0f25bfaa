#pragma once

// What each row of a form holds, in words: the help of the element its value is written to, from
// the element each row names.

#include "event_form.h"
#include "ledger.h"
#include "plain_words.h"

#include <map>
#include <string>

namespace efin {

struct RowHelp {
  std::string path;  // the element the row writes, "evtMovOpFin/ideEvento/tpAmb" ("@id" last)
  validation::ValueHelp value;
  // Values the row's drop-down offers beyond the layout's codes: the receipts of the events the
  // semester's ledger has accepted, for the rows that quote one.
  std::vector<validation::Code> offered;
  // The value the editor starts the row with when it is only an example (a name, a CPF, a
  // receipt): shown as one until typed over. "" when the row has none.
  std::string example;
};

// By table name, then row key.
using RowHelps = std::map<std::string, std::map<std::string, RowHelp, std::less<>>, std::less<>>;

// The help of every row of `edition` that writes an element or attribute of its layout's
// description; empty when the edition's version is not described or its form cannot be made
// again. Touches no window state.
RowHelps HelpOfRows(const LayoutEdition& edition);

// Offers, on every row that quotes a receipt (a rectification's nrRecibo, an exclusion's
// nrReciboEvento), the receipts `ledger` holds of accepted events, each with its event and file.
void OfferReceipts(RowHelps& helps, const filing::Ledger& ledger);

}  // namespace efin
