#pragma once

// The authority's own schemas, when a filer has them: a folder of XSDs checked beside our rules.

#include "finding.h"

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace efin::validation {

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

}  // namespace efin::validation
