#pragma once

// "Validar": what is wrong with an event document, by the published layout's rules (as data,
// checked by one engine), the checks a schema cannot express, and optionally the authority's own
// schema package. Plain C++ over libxml2; no finding ever changes the document.

#include "finding.h"
#include "layout.h"
#include "xml_node.h"

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace efin::validation {

class SchemaPackage;  // schema_package.h


// Checks `doc` against the layout of the event its root's namespace names, the checks every filer
// expects (CNPJ check digits, country codes, date order, GIIN shape) and, when `package` is given,
// the authority's schemas. An unsigned document gets one warning, never an error.
std::vector<Finding> ValidateDocument(xmlDocPtr doc, SchemaPackage* package = nullptr);

// The findings of `doc` against the description `root` (its elements in namespace `ns`), as
// ValidateDocument finds them against a published edition's: a description not yet published.
std::vector<Finding> CheckAgainstDescription(xmlDocPtr doc, const core::LayoutRule& root,
                                             const std::string& ns);
// The same of the element `element` as the root of such a document (one held in another).
std::vector<Finding> CheckAgainstDescription(xmlNodePtr element, const core::LayoutRule& root,
                                             const std::string& ns);

// The same as ValidateDocument for a file; a file that cannot be read or is not well-formed gives
// one finding that says why (with the line and column of the first error). Sets `unreadable`
// when the file could not be read at all. The document goes with the call: no finding points at
// a node.
std::vector<Finding> ValidateFile(const std::string& path, SchemaPackage* package = nullptr,
                                  bool* unreadable = nullptr);

// Loads `path` for validation; null, with one finding in `findings` that says why, when the file
// cannot be read or is not well-formed. Sets `unreadable` when it could not be read at all.
std::unique_ptr<core::TXMLDocument> LoadForValidation(const std::string& path,
                                                      std::vector<Finding>& findings,
                                                      bool* unreadable = nullptr);

// A document whose elements all start on one line gets no line numbers: every finding would say
// the same line, which helps nobody; the element path alone locates them.
void DropLinesOfOneLineBody(xmlDocPtr doc, std::vector<Finding>& findings);

// `findings` with no node, for when their document is about to go.
std::vector<Finding> Detached(std::vector<Finding> findings);

}  // namespace efin::validation
