#pragma once

// The typed layer over the document core that the engine's own tests, the core's tests and the
// first edition's typed benchmark bind with: lists of repeated children and an event document
// owned with its root object. No program uses it; the editors bind rows by element path.

#include "efinanceira.h"
#include "xml_node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace efin::core {

// A view over the repeated children named `itemName` of one element, in document order. Either
// hosted by that element's object (a member of it) or the element's own object.
class TXMLNodeCollection : public TXMLNode {
 public:
  TXMLNodeCollection(xmlNodePtr host, std::string_view itemName);

  int Count() const { return static_cast<int>(Items().size()); }
  // Throws XmlError when `index` is outside the list; nothing is created then.
  virtual TXMLNode& Nodes(int index);
  void Clear();
  void Delete(int index);
  // Takes `item` out of the document and returns its former position, or -1 when not listed.
  // The item's object is destroyed with it.
  int Remove(TXMLNode& item);

 protected:
  xmlNodePtr ItemElement(int index) const;
  const std::string& ItemName() const { return itemName_; }
  // New item appended after all the host's children.
  xmlNodePtr AddItem();
  // New item at `position` among all the host's children (0 to their count).
  xmlNodePtr InsertItem(int position);

 private:
  void CheckIndex(int index) const;
  // An element child named `itemName` in the host's namespace.
  bool IsItem(xmlNodePtr node) const;
  // The items, found again among the host's children when elements of the document were freed
  // or moved since the list last knew them (an empty item left out from outside the list).
  std::vector<xmlNodePtr>& Items() const;
  // After a change the list made itself: what it knows is current.
  void KnowsCurrent();
  std::string itemName_;
  mutable std::vector<xmlNodePtr> items_;
  mutable std::uint64_t knownGeneration_ = 0;
};

// A collection typed to its item class.
template <class ItemClass>
class TXMLNodeList : public TXMLNodeCollection {
 public:
  using TXMLNodeCollection::TXMLNodeCollection;
  ItemClass& Add() { return Bind<ItemClass>(AddItem()); }
  ItemClass& Insert(int position) { return Bind<ItemClass>(InsertItem(position)); }
  ItemClass& Item(int index) { return Bind<ItemClass>(ItemElement(index)); }
  TXMLNode& Nodes(int index) override { return Item(index); }
};

// A list of value elements named `itemName`, each carrying its text directly
// (`<tpPgto>1</tpPgto><tpPgto>2</tpPgto>`). Item objects are never made.
class TXMLTextList : public TXMLNodeCollection {
 public:
  using TXMLNodeCollection::TXMLNodeCollection;
  // Appends an item holding `text`. Throws XmlError, adding nothing, for text XML cannot carry.
  void Add(std::string_view text);
  // Inserts an item holding `text` at `position` among all the host's children.
  void Insert(int position, std::string_view text);
  // Both throw XmlError when `index` is outside the list.
  std::string Text(int index) const { return ElementText(ItemElement(index)); }
  void SetText(int index, std::string_view text) { SetElementText(ItemElement(index), text); }
};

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
      std::make_unique<TXMLDocument>(layouts::kRootElement, Root::EventClass::kNamespace));
}

// Loads `path`; throws XmlError when it cannot be read or parsed, is larger than `maxBytes` or
// has another root.
template <class Root>
TEventDocument<Root> LoadEventDocument(const std::string& path,
                                       std::size_t maxBytes = TXMLDocument::kMaxFileBytes) {
  auto doc = TXMLDocument::LoadFromFile(path, maxBytes);
  layouts::CheckEventRoot(doc->RootElement(), Root::EventClass::kNamespace);
  return TEventDocument<Root>(std::move(doc));
}

}  // namespace efin::core
