#pragma once

#include "xml_node.h"

#include <memory>
#include <string>
#include <string_view>

namespace efin::core {

inline constexpr std::string_view kRootElement = "eFinanceira";
inline constexpr std::string_view kSchemaHost = "http://www.eFinanceira.gov.br";
inline constexpr std::string_view kSignatureNamespace = "http://www.w3.org/2000/09/xmldsig#";

// The event's `id`: an `xs:ID` (a letter or '_', then letters, digits, '.', '-', '_') of 13 to 20
// characters, as the layout types it.
bool IsEventId(std::string_view id);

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

// The root `eFinanceira` of one program's documents. `Event` names its element and namespace
// through `Event::kElementName` and `Event::kNamespace`.
template <class Event>
class TXMLEFinanceiraBase : public TXMLNode {
 public:
  using EventClass = Event;
  using TXMLNode::TXMLNode;

  // The event element, whatever the program; each root also names it after its element.
  Event& EventElement() { return ChildNode<Event>(Event::kElementName); }
  std::string Signature() { return SignatureXml(DOMNode()); }
  void SetSignature(std::string_view xml) { SetSignatureXml(DOMNode(), xml); }
};

// Owns an event document and hands out its root object; empty when default-constructed.
// Replacing or destroying it releases the document and every object made over it.
template <class Root>
class TEventDocument {
 public:
  TEventDocument() = default;
  explicit TEventDocument(std::unique_ptr<TXMLDocument> doc)
      : doc_(std::move(doc)), root_(&Bind<Root>(doc_->RootElement())) {}

  explicit operator bool() const { return doc_ != nullptr; }
  Root& operator*() const { return *root_; }
  Root* operator->() const { return root_; }
  TXMLDocument& Document() const { return *doc_; }
  TXMLDocument* DocumentOrNull() const { return doc_.get(); }

 private:
  std::unique_ptr<TXMLDocument> doc_;
  Root* root_ = nullptr;
};

// A new document of the program's event namespace: the declaration and an empty `eFinanceira`.
template <class Root>
TEventDocument<Root> NewEventDocument() {
  return TEventDocument<Root>(
      std::make_unique<TXMLDocument>(kRootElement, Root::EventClass::kNamespace));
}

// Throws XmlError when `root` is not `eFinanceira` in the event namespace of `Root`.
inline void CheckEventRoot(xmlNodePtr root, std::string_view namespaceUri) {
  const bool nameOk = root != nullptr && kRootElement == reinterpret_cast<const char*>(root->name);
  const bool nsOk = nameOk && root->ns != nullptr && root->ns->href != nullptr &&
                    namespaceUri == reinterpret_cast<const char*>(root->ns->href);
  if (!nsOk) throw XmlError("a raiz não é eFinanceira de " + std::string(namespaceUri));
}

// Loads `path`; throws XmlError when it cannot be read or parsed, is larger than `maxBytes` or
// has another root.
template <class Root>
TEventDocument<Root> LoadEventDocument(const std::string& path,
                                       std::size_t maxBytes = TXMLDocument::kMaxFileBytes) {
  auto doc = TXMLDocument::LoadFromFile(path, maxBytes);
  CheckEventRoot(doc->RootElement(), Root::EventClass::kNamespace);
  return TEventDocument<Root>(std::move(doc));
}

}  // namespace efin::core
