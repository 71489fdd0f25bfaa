#pragma once

#include "xml_node.h"

#include <string>
#include <string_view>

namespace efin::core {

inline constexpr std::string_view kRootElement = "eFinanceira";
inline constexpr std::string_view kSchemaHost = "http://www.eFinanceira.gov.br";
inline constexpr std::string_view kSignatureNamespace = "http://www.w3.org/2000/09/xmldsig#";

// The event's `id`: an `xs:ID` (a letter or '_', then letters, digits, '.', '-', '_') of 13 to 20
// characters, as the layout types it.
bool IsEventId(std::string_view id);
// Any `xs:ID` of that form, whatever its length (a batch's or a return's id).
bool IsXmlId(std::string_view id);

// Read-only walks of a document from outside (a return, an event in a batch): the first element
// `path` ("status/cdRetorno") names below `e`, each step the first child of its name; null when
// any step is absent. Nothing is created.
xmlNodePtr FindAtPath(xmlNodePtr e, std::string_view path);
// Its text; "" when it is absent.
std::string FindTextAtPath(xmlNodePtr e, std::string_view path);

// The `Signature` element of the XML-signature namespace among the children of `root`; null when
// there is none.
xmlNodePtr SignatureElement(xmlNodePtr root);
// The same element as XML text; "" when there is none (nothing is created).
std::string SignatureXml(xmlNodePtr root);
// Replaces that element with `xml`, which must be one `Signature` element of the XML-signature
// namespace, appended as the last child; "" removes it. Throws XmlError, changing nothing, for
// anything else.
void SetSignatureXml(xmlNodePtr root, std::string_view xml);

// Throws XmlError when `root` is not `eFinanceira` in the event namespace of `Root`.
inline void CheckEventRoot(xmlNodePtr root, std::string_view namespaceUri) {
  const bool nameOk = root != nullptr && kRootElement == reinterpret_cast<const char*>(root->name);
  const bool nsOk = nameOk && root->ns != nullptr && root->ns->href != nullptr &&
                    namespaceUri == reinterpret_cast<const char*>(root->ns->href);
  if (!nsOk) throw XmlError("a raiz não é eFinanceira de " + std::string(namespaceUri));
}

}  // namespace efin::core
