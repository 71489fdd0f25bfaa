#pragma once

#include "validator.h"

#include <libxml/tree.h>

#include <vector>

namespace efin::signing {

// What "Validar" says of a signed document's signature: its shape against the layout and its
// verification (valid, with the certificate and the unchecked chain; or invalid and why). Nothing
// for an unsigned document (the validator already warns of that).
std::vector<validation::Finding> SignatureFindings(xmlDocPtr doc);

}  // namespace efin::signing
