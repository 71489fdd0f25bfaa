#pragma once

// What each row of a form holds, in words: the help of the element its value is written to, from
// the element each row names.

#include "event_form.h"
#include "plain_words.h"

#include <map>
#include <string>

namespace efin {

struct RowHelp {
  std::string path;  // the element the row writes, "evtMovOpFin/ideEvento/tpAmb" ("@id" last)
  validation::ValueHelp value;
};

// By table name, then row key.
using RowHelps = std::map<std::string, std::map<std::string, RowHelp, std::less<>>, std::less<>>;

// The help of every row of `edition` that writes an element or attribute of its layout's
// description; empty when the edition's version is not described or its form cannot be made
// again. Touches no window state.
RowHelps HelpOfRows(const LayoutEdition& edition);

}  // namespace efin
