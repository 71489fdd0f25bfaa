/*
 * Edits an element's same-named children in the libxml2 tree and the cached list of them in step.
 * Reads go through Items, which scans the children again when the document's generation differs
 * from the one last known; deleting and inserting record the new generation afterwards, so the
 * list's own change costs no rescan. The text list checks its text first and then uses the same
 * adding and inserting.
 */
#include "typed_documents.h"

namespace efin::core {

// ---- TXMLNodeCollection ----

TXMLNodeCollection::TXMLNodeCollection(xmlNodePtr host, std::string_view itemName)
    : TXMLNode(host), itemName_(itemName) {
  for (xmlNodePtr c = host->children; c != nullptr; c = c->next)
    if (IsItem(c)) items_.push_back(c);
  KnowsCurrent();
}

std::vector<xmlNodePtr>& TXMLNodeCollection::Items() const {
  const TXMLDocument* owner = TXMLDocument::Of(DOMNode());
  // A host without an owning document has no generation to compare, so the list is used as it
  // stands.
  if (owner == nullptr || owner->Generation() == knownGeneration_) return items_;
  items_.clear();
  for (xmlNodePtr c = DOMNode()->children; c != nullptr; c = c->next)
    if (IsItem(c)) items_.push_back(c);
  knownGeneration_ = owner->Generation();
  return items_;
}

void TXMLNodeCollection::KnowsCurrent() {
  if (const TXMLDocument* owner = TXMLDocument::Of(DOMNode()))
    knownGeneration_ = owner->Generation();
}

bool TXMLNodeCollection::IsItem(xmlNodePtr node) const {
  return node->type == XML_ELEMENT_NODE && SameNamespace(node->ns, DOMNode()->ns) &&
         NameIs(node->name, itemName_);
}

void TXMLNodeCollection::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw XmlError("posição fora da lista (" + std::to_string(index) + ")");
}

xmlNodePtr TXMLNodeCollection::ItemElement(int index) const {
  CheckIndex(index);
  return Items()[static_cast<std::size_t>(index)];
}

TXMLNode& TXMLNodeCollection::Nodes(int index) {
  return Bind<TXMLNode>(ItemElement(index));
}

void TXMLNodeCollection::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

// ItemElement checks the index and refreshes the list before the erase, so `index` means the same
// item in both; the node is unlinked before its memory is freed.
void TXMLNodeCollection::Delete(int index) {
  xmlNodePtr item = ItemElement(index);
  items_.erase(items_.begin() + index);
  xmlUnlinkNode(item);
  TXMLDocument::FreeSubtree(item);
  KnowsCurrent();
}

int TXMLNodeCollection::Remove(TXMLNode& item) {
  const std::vector<xmlNodePtr>& items = Items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == item.DOMNode()) {
      Delete(static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

xmlNodePtr TXMLNodeCollection::AddItem() {
  std::vector<xmlNodePtr>& items = Items();  // brought up to date before the new item is there
  xmlNodePtr host = DOMNode();
  xmlNodePtr item = NewElement(host, itemName_);
  xmlAddChild(host, item);
  items.push_back(item);
  return item;
}

// `position` counts all children, text nodes included, while the list holds items alone, hence
// `itemsBefore`. With children a, item, b, item and position 3, one item is passed, so the new one
// enters the list at index 1.
xmlNodePtr TXMLNodeCollection::InsertItem(int position) {
  xmlNodePtr host = DOMNode();
  xmlNodePtr before = host->children;
  std::size_t itemsBefore = 0;
  for (int i = 0; i < position; ++i) {
    if (before == nullptr) throw XmlError("posição fora da lista (" + std::to_string(i) + ")");
    if (IsItem(before)) ++itemsBefore;
    before = before->next;
  }
  if (position < 0) throw XmlError("posição fora da lista (" + std::to_string(position) + ")");
  if (before == nullptr) return AddItem();
  std::vector<xmlNodePtr>& items = Items();  // brought up to date before the new item is there
  xmlNodePtr item = NewElement(host, itemName_);
  xmlAddPrevSibling(before, item);
  if (TXMLDocument* owner = TXMLDocument::Of(host)) owner->Restructured();  // it may come first now
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(itemsBefore), item);
  KnowsCurrent();
  return item;
}

// ---- TXMLTextList ----

void TXMLTextList::Add(std::string_view text) {
  // Checked before AddItem, so refused text leaves no empty element behind.
  CheckXmlText(text, ItemName());
  SetElementText(AddItem(), text);
}

void TXMLTextList::Insert(int position, std::string_view text) {
  CheckXmlText(text, ItemName());
  SetElementText(InsertItem(position), text);
}

}  // namespace efin::core
