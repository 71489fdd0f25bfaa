#pragma once

// The facts of the authority's documents every layout shares: the root element, where the
// schemas live, and the event's id.

#include "xml_find.h"
#include "xml_node.h"

#include <string>
#include <string_view>

namespace efin::layouts {

inline constexpr std::string_view kRootElement = "eFinanceira";
inline constexpr std::string_view kSchemaHost = "http://www.eFinanceira.gov.br";

// The event's `id`: an `xs:ID` of 13 to 20 characters, as the layout types it.
bool IsEventId(std::string_view id);

// Throws XmlError when `root` is not `eFinanceira` in the event namespace of `Root`.
inline void CheckEventRoot(xmlNodePtr root, std::string_view namespaceUri) {
  const bool nameOk = root != nullptr && kRootElement == reinterpret_cast<const char*>(root->name);
  const bool nsOk = nameOk && root->ns != nullptr && root->ns->href != nullptr &&
                    namespaceUri == reinterpret_cast<const char*>(root->ns->href);
  if (!nsOk) throw core::XmlError("a raiz não é eFinanceira de " + std::string(namespaceUri));
}

}  // namespace efin::layouts
