#pragma once

// Read-only walks of a document from outside, and the XML signature's element among a root's
// children: what any signed XML needs, whatever its layout.

#include "xml_node.h"

#include <string>
#include <string_view>

namespace efin::core {

inline constexpr std::string_view kSignatureNamespace = "http://www.w3.org/2000/09/xmldsig#";

// Any `xs:ID` (a letter or '_', then letters, digits, '.', '-', '_'), whatever its length.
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

}  // namespace efin::core
