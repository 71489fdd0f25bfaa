#pragma once

// Whether a built-in description says what the authority's schema says: the schema file is read
// as plain XML (a hostile file: no network, no DTD, no entity, nothing it names is opened) and
// its declarations walked into the description's own tree, then the two compared element by
// element.

#include "layout.h"

#include <string>
#include <vector>

namespace efin::validation {

// One point where they differ: the element path ("eFinanceira/evtMovOpFin/..."), what the
// difference is about ("ocorrência", "tipo", "maxLength", "ordem", ...), and what each says.
struct LayoutDifference {
  std::string path, what, schema, description;
};

// Compares `description` (the rule of `eFinanceira`) with the schema in `schemaFile`. Throws
// Error when the file cannot be read or declares no `eFinanceira`.
std::vector<LayoutDifference> CompareWithSchema(const core::LayoutRule& description,
                                                const std::string& schemaFile);

// The schema file named `name` in `folder` or a folder below it (the authority's package keeps
// its schemas in subfolders), found without following links; "" when there is none.
std::string FindSchemaFile(const std::string& folder, const std::string& name);

}  // namespace efin::validation
