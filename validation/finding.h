#pragma once

// What "Validar" finds: an error or a warning, where, and in words.

#include <libxml/tree.h>

#include <string>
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

}  // namespace efin::validation
