#pragma once

// Inside signing: which element is the signed event, and whether a signature has the one shape
// the layout fixes (signature_shape.cpp).

#include "efinanceira.h"
#include "xml_chars.h"

#include <libxml/tree.h>

#include <string>
#include <vector>

namespace efin::signing::detail {

inline constexpr const char* kDsigNs = core::kSignatureNamespace.data();

// libxml2's strings as ours and back.
using core::xmlchars::C;
using core::xmlchars::X;

// The event as the readers read it, and what keeps it from being signed or trusted.
struct SignedEvent {
  xmlNodePtr event = nullptr;
  xmlAttrPtr idAttribute = nullptr;
  std::string id;
  std::vector<xmlNodePtr> signatures;  // every Signature of the XML-signature namespace
  std::string problem;                 // "" when the event may be signed or verified
};

// The event element is the root's first element child, in the root's namespace and named after
// the event that namespace names; the root holds nothing else but signatures; the event's `id`
// is valid and no other attribute of the document holds it.
SignedEvent FindSignedEvent(xmlDocPtr doc);
// The same of the event document whose root is `root`, anywhere in `doc` (an event inside a
// batch): only what stands below `root` counts. `eventId` false: the id need only be an xs:ID
// (a return's).
SignedEvent FindSignedEvent(xmlDocPtr doc, xmlNodePtr root, bool eventId = true);
// Makes "#id" reach the event's id attribute and nothing else.
bool RegisterId(xmlDocPtr doc, const SignedEvent& found);
// What differs from the shape of the signature the layout fixes; "" when it holds.
std::string SignatureShapeProblem(xmlNodePtr sig, const std::string& id);

}  // namespace efin::signing::detail
