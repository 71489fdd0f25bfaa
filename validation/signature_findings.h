#pragma once

#include "validator.h"
#include "schema_package.h"

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace efin::validation {

// What "Validar" says of a signed document's signature: its one verification (shape and
// cryptography): valid, with the certificate and the unchecked chain, or invalid and why. Nothing
// for an unsigned document (the validator already warns of that).
std::vector<Finding> SignatureFindings(xmlDocPtr doc);

// "Validar" of a file, read once: the layout's findings and its signature's. When
// `expectedEvent` is given and the file holds another event, an error says so first. Sets
// `unreadable` when the file could not be read at all. No finding points at a node.
std::vector<Finding> ValidateFileAndSignature(const std::string& path, SchemaPackage* package,
                                              const std::string& expectedEvent = "",
                                              bool* unreadable = nullptr,
                                              std::string* version = nullptr);

}  // namespace efin::validation
