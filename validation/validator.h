#pragma once

// "Validar": what is wrong with an event document, by the published layout's rules (as data,
// checked by one engine), the checks a schema cannot express, and optionally the authority's own
// schema package. Plain C++ over libxml2; no finding ever changes the document.

#include "layout.h"
#include "xml_node.h"

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace efin::validation {

enum class Severity { kError, kWarning };

// What a finding is about, where a caller acts on it (not on its wording).
enum class FindingKind { kRule, kUnsigned, kSuperseded };

struct Finding {
  Severity severity = Severity::kError;
  FindingKind kind = FindingKind::kRule;
  std::string path;          // element path, e.g. "eFinanceira/evtMovOpFin/ideEvento/tpAmb"
  int line = 0;              // in the file, when the document came from one (0: unknown)
  std::string message;       // in Portuguese, saying what the rule wants
  bool fromPackage = false;  // found by the authority's schema package
  // The value element or attribute the finding is about, when it is one (null otherwise);
  // lets a caller point at the table row the value came from.
  xmlNodePtr node = nullptr;
  std::string attribute;
  // For an element that is missing (or appears too few times): its name; `node` and `path` are
  // then those of the element it belongs in.
  std::string missing;
};

// "Erro" or "Aviso".
const char* SeverityText(Severity severity);
int CountErrors(const std::vector<Finding>& findings);
int CountWarnings(const std::vector<Finding>& findings);

// The authority's schema package in a folder: `<event>-<version>.xsd` files
// ("evtMovOpFin-v1_2_1.xsd"). Each schema is compiled
// on first use and kept; loading fetches nothing from the network and reads nothing outside the
// folder (such an import is refused and reported).
class SchemaPackage {
 public:
  explicit SchemaPackage(std::string folder);
  ~SchemaPackage();
  SchemaPackage(const SchemaPackage&) = delete;
  SchemaPackage& operator=(const SchemaPackage&) = delete;
  const std::string& Folder() const { return folder_; }
  // Findings of the package's schema `name` ("evtMovOpFin-v1_2_1") for `doc`; none when the
  // folder has no such schema.
  std::vector<Finding> Validate(xmlDocPtr doc, const std::string& name);

 private:
  struct Compiled;
  Compiled* Schema(const std::string& name);
  std::string folder_;
  std::mutex mutex_;  // over schemas_: workers of one run share the package
  std::map<std::string, std::unique_ptr<Compiled>> schemas_;
  bool checked_ = false;
  std::string problem_;  // why the package is refused before compiling ("" when it is not)
};

// Checks `doc` against the layout of the event its root's namespace names, the checks every filer
// expects (CNPJ check digits, country codes, date order, GIIN shape) and, when `package` is given,
// the authority's schemas. An unsigned document gets one warning, never an error.
std::vector<Finding> ValidateDocument(xmlDocPtr doc, SchemaPackage* package = nullptr);

// The same for a file; a file that cannot be read or is not well-formed gives one finding that
// says why (with the line and column of the first error). Sets `unreadable` when the file could
// not be read at all. The document goes with the call: no finding points at a node.
// The findings of `doc` against the description `root` (its elements in namespace `ns`), as
// ValidateDocument finds them against a published edition's: a description not yet published.
std::vector<Finding> CheckAgainstDescription(xmlDocPtr doc, const core::LayoutRule& root,
                                             const std::string& ns);

std::vector<Finding> ValidateFile(const std::string& path, SchemaPackage* package = nullptr,
                                  bool* unreadable = nullptr);

// Loads `path` for validation; null, with one finding in `findings` that says why, when the file
// cannot be read or is not well-formed. Sets `unreadable` when it could not be read at all.
std::unique_ptr<core::TXMLDocument> LoadForValidation(const std::string& path,
                                                      std::vector<Finding>& findings,
                                                      bool* unreadable = nullptr);

// `findings` with no node, for when their document is about to go.
// A document whose elements all start on one line gets no line numbers: every finding would say
// the same line, which helps nobody; the element path alone locates them.
void DropLinesOfOneLineBody(xmlDocPtr doc, std::vector<Finding>& findings);

std::vector<Finding> Detached(std::vector<Finding> findings);

// The event element's name a document is of ("" when its root names no event version we know),
// and the layout version its namespace names ("v1_2_1").
std::string EventOf(xmlDocPtr doc);
std::string VersionOf(xmlDocPtr doc);

}  // namespace efin::validation
