#pragma once

// Inside the commands: findings beyond validation's, and where a finding leads in the tables.

#include "editions.h"
#include "validator.h"

#include <libxml/tree.h>

#include <vector>

namespace efin {

// Whether a value is one only the filer can know (a name, a CPF or CNPJ, an e-mail, a receipt):
// an example the editor starts with there is never the real one.
bool OnlyTheFilerKnows(const core::LayoutRule& rule);

// The values still as the editor's examples (names, identifiers, dates, e-mails, receipts): no
// real declaration has them, so "Validar" says each. The codes the layout enumerates and the
// application's version are choices, not examples; the first edition keeps its own defaults.
std::vector<validation::Finding> ExampleFindings(xmlDocPtr doc, const layouts::Edition& edition);

}  // namespace efin
