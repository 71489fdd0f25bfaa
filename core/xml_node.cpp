// The document and the binding of its elements to node objects: the tree the forms write and
// read, element by element. (Reading files and saving are in xml_io.cpp.)
#include "xml_node.h"
#include "xml_chars.h"

#include "xml_find.h"

#include "number_parse.h"
#include "utf8.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace efin::core {
namespace {

using xmlchars::C;
using xmlchars::X;

// Next node of a pre-order walk that stays inside the subtree of `top`.
xmlNodePtr NextInSubtree(xmlNodePtr node, xmlNodePtr top, bool descend) {
  if (descend && node->type == XML_ELEMENT_NODE && node->children != nullptr) return node->children;
  while (node != top) {
    if (node->next != nullptr) return node->next;
    node = node->parent;
  }
  return nullptr;
}

void DeleteBindings(xmlNodePtr top) {
  for (xmlNodePtr n = top; n != nullptr; n = NextInSubtree(n, top, true)) {
    if (n->type == XML_ELEMENT_NODE && n->_private != nullptr) {
      auto* bound = static_cast<TXMLNode*>(n->_private);
      n->_private = nullptr;
      if (TXMLDocument* owner = TXMLDocument::Of(n))
        owner->DestroyBinding(*bound);
      else
        delete bound;
    }
  }
}

// Matches the qualified name first, then the local name.
bool HasName(xmlNodePtr element, std::string_view name) {
  if (element->ns != nullptr && element->ns->prefix != nullptr) {
    const std::string_view prefix = C(element->ns->prefix);
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
        name[prefix.size()] == ':' && NameIs(element->name, name.substr(prefix.size() + 1)))
      return true;
  }
  return NameIs(element->name, name);
}

// Whether `text` is UTF-8 made only of characters XML 1.0 can carry.
bool IsXmlText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p >= 0x20 && *p < 0x80) {  // printable ASCII, nearly every value
      ++p;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = DecodeUtf8(p, end, cp);
    if (len == 0 || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE ||
        cp == 0xFFFF)
      return false;
    p += len;
  }
  return true;
}
}  // namespace

bool SameNamespace(xmlNsPtr a, xmlNsPtr b) {
  if (a == b) return true;
  const xmlChar* ha = a != nullptr ? a->href : nullptr;
  const xmlChar* hb = b != nullptr ? b->href : nullptr;
  if (ha == nullptr || hb == nullptr) return ha == hb;
  return xmlStrEqual(ha, hb) != 0;
}

// Compared without measuring `text` first: most names differ in their first letter.
bool NameIs(const xmlChar* text, std::string_view name) {
  if (name.empty()) return text[0] == 0;
  return text[0] == static_cast<unsigned char>(name[0]) &&
         std::strncmp(C(text) + 1, name.data() + 1, name.size() - 1) == 0 && text[name.size()] == 0;
}

// Text enters the tree only when a parser could read it back.
void CheckXmlText(std::string_view text, std::string_view where) {
  if (!IsXmlText(text))
    throw XmlError("'" + std::string(where) +
                   "' não pode conter este texto: não é UTF-8 ou tem um caractere que o XML não "
                   "admite");
}

// ---- TXMLDocument ----

TXMLDocument::TXMLDocument(xmlDocPtr doc) : doc_(doc) {
  doc_->_private = this;
}

TXMLDocument::TXMLDocument(std::string_view rootName, std::string_view namespaceUri,
                           Names names)
    : TXMLDocument((InitializeXml(), xmlNewDoc(X("1.0")))) {
  // Element names shared as in a parsed document: a large document holds a few dozen names,
  // not one copy per element.
  if (names == Names::kShared) {
    doc_->dict = xmlDictCreate();
    if (doc_->dict == nullptr) throw std::bad_alloc();
  }
  const std::string name(rootName), uri(namespaceUri);
  xmlNodePtr root = xmlNewDocNode(doc_, nullptr, X(name.c_str()), nullptr);
  xmlNsPtr ns = xmlNewNs(root, X(uri.c_str()), nullptr);
  xmlSetNs(root, ns);
  xmlDocSetRootElement(doc_, root);
}

std::unique_ptr<TXMLDocument> TXMLDocument::Adopt(xmlDocPtr doc, bool declaration) {
  auto made = std::unique_ptr<TXMLDocument>(new TXMLDocument(doc));
  made->declaration_ = declaration;
  return made;
}

TXMLDocument::~TXMLDocument() {
  // The objects are destroyed from their list rather than by walking the tree, which for a
  // large document is far larger than they are; the arena then frees them at once.
  for (TXMLNode* bound : bindings_)
    if (bound != nullptr) bound->~TXMLNode();
  xmlFreeDoc(doc_);
}

const TXMLDocument::ItemCursor* TXMLDocument::FindCursor(xmlNodePtr parent,
                                                         std::string_view name) const {
  for (const ItemCursor& c : itemCursors_)
    if (c.parent == parent && c.generation == generation_ && c.item != nullptr &&
        NameIs(c.item->name, name))
      return &c;
  return nullptr;
}

void TXMLDocument::Remember(const ItemCursor* used, xmlNodePtr parent, xmlNodePtr item, int index) {
  // Most recently used first: the one used, or else the last one, makes room at the front.
  ItemCursor* freed = used != nullptr
                          ? &itemCursors_[static_cast<std::size_t>(used - itemCursors_.data())]
                          : &itemCursors_.back();
  std::move_backward(itemCursors_.data(), freed, freed + 1);
  itemCursors_.front() = {parent, item, index, generation_};
}

void TXMLDocument::DestroyBinding(TXMLNode& object) {
  if (object.slot_ < bindings_.size() && bindings_[object.slot_] == &object) {
    bindings_[object.slot_] = nullptr;
    object.~TXMLNode();
  } else {
    delete &object;  // made by `new` before its element came into this document
  }
}

xmlNodePtr TXMLDocument::RootElement() const {
  return xmlDocGetRootElement(doc_);
}

std::string TXMLDocument::Encoding() const {
  return doc_->encoding != nullptr ? C(doc_->encoding) : "";
}

void TXMLDocument::SetEncoding(std::string_view encoding) {
  if (doc_->encoding != nullptr) xmlFree(const_cast<xmlChar*>(doc_->encoding));
  doc_->encoding = encoding.empty() ? nullptr
                                    : xmlStrndup(X(std::string(encoding).c_str()),
                                                 static_cast<int>(encoding.size()));
}

void TXMLDocument::FreeSubtree(xmlNodePtr node) {
  if (TXMLDocument* owner = Of(node)) owner->Restructured();
  DeleteBindings(node);
  xmlFreeNode(node);
}

// ---- TXMLNode ----

TXMLDocument& TXMLNode::OwnerDocument() const {
  return *static_cast<TXMLDocument*>(node_->doc->_private);
}

std::string TXMLNode::LocalName() const {
  return C(node_->name);
}

std::string TXMLNode::NamespaceURI() const {
  return node_->ns != nullptr && node_->ns->href != nullptr ? C(node_->ns->href) : "";
}

const xmlChar* TXMLDocument::SharedName(const void* rule, std::string_view name) {
  if (doc_->dict == nullptr) return nullptr;
  const xmlChar*& shared = sharedNames_[rule];
  if (shared == nullptr || !NameIs(shared, name)) {
    shared = xmlDictLookup(doc_->dict, X(name.data()), static_cast<int>(name.size()));
    if (shared == nullptr) throw std::bad_alloc();
  }
  return shared;
}

xmlNodePtr NewElement(xmlNodePtr parent, std::string_view name) {
  // A document's dictionary holds each name once; the element then owns no copy of it.
  xmlDictPtr dict = parent->doc != nullptr ? parent->doc->dict : nullptr;
  const auto length = static_cast<int>(name.size());
  xmlNodePtr made = nullptr;
  if (dict != nullptr) {
    const xmlChar* shared = xmlDictLookup(dict, X(name.data()), length);
    if (shared == nullptr) throw std::bad_alloc();
    made = xmlNewDocNodeEatName(parent->doc, parent->ns, const_cast<xmlChar*>(shared), nullptr);
  } else {
    xmlChar* owned = xmlStrndup(X(name.data()), length);
    if (owned == nullptr) throw std::bad_alloc();
    made = xmlNewDocNodeEatName(parent->doc, parent->ns, owned, nullptr);
  }
  if (made == nullptr) throw std::bad_alloc();
  return made;
}

namespace {
constexpr std::size_t kSharedValueBytes = 32;
}  // namespace

xmlNodePtr TXMLNode::ChildElement(std::string_view name) {
  TXMLDocument* owner = TXMLDocument::Of(node_);
  const TXMLDocument::ItemCursor* known =
      owner != nullptr ? owner->FindCursor(node_, name) : nullptr;
  if (known != nullptr && known->index == 0) return known->item;
  int walked = 0;
  for (xmlNodePtr c = node_->children; c != nullptr; c = c->next, ++walked) {
    if (c->type == XML_ELEMENT_NODE && SameNamespace(c->ns, node_->ns) && HasName(c, name)) {
      if (owner != nullptr && walked >= TXMLDocument::kLongWalk)
        owner->Remember(known, node_, c, 0);
      return c;
    }
  }
  if (TXMLDocument::ReadingAt(node_))
    throw AbsentValue("elemento '" + std::string(name) + "' ausente em '" + C(node_->name) + "'");
  xmlNodePtr made = xmlAddChild(node_, NewElement(node_, name));
  if (owner != nullptr && walked >= TXMLDocument::kLongWalk) owner->Remember(known, node_, made, 0);
  return made;
}

namespace {
// The element's single text or CDATA child, made empty when the element has no children.
xmlNodePtr TextChild(xmlNodePtr element) {
  if (element->children == nullptr) xmlAddChild(element, xmlNewDocText(element->doc, X("")));
  xmlNodePtr only = element->children;
  if (only == nullptr || only->next != nullptr ||
      (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE))
    throw XmlError("element '" + std::string(C(element->name)) + "' não contém só texto");
  return only;
}
}  // namespace

namespace {
void Observe(xmlNodePtr element, std::string_view attribute) {
  if (element->doc == nullptr || element->doc->_private == nullptr) return;
  if (auto* observer = static_cast<TXMLDocument*>(element->doc->_private)->Observer())
    observer->Observed(element, attribute);
}
}  // namespace

std::string TXMLNode::ElementText(xmlNodePtr element) {
  Observe(element, {});
  if (element->children == nullptr && TXMLDocument::ReadingAt(element)) return {};
  xmlNodePtr text = TextChild(element);
  return text->content != nullptr ? C(text->content) : "";
}

void TXMLNode::SetElementText(xmlNodePtr element, std::string_view value) {
  CheckXmlText(value, C(element->name));
  Observe(element, {});
  const auto length = static_cast<int>(value.size());
  if (element->children == nullptr) {  // a new value element: its text node starts filled
    xmlNodePtr text = nullptr;
    xmlDictPtr dict = element->doc != nullptr ? element->doc->dict : nullptr;
    if (dict != nullptr && value.size() <= kSharedValueBytes) {
      // Short values repeat (codes, amounts, dates): shared through the document's dictionary,
      // as libxml2's parser does, a value costs no allocation of its own and none to free.
      const xmlChar* shared = xmlDictLookup(dict, X(value.data()), length);
      text = shared != nullptr ? xmlNewDocText(element->doc, nullptr) : nullptr;
      if (text != nullptr) text->content = const_cast<xmlChar*>(shared);
    } else {
      text = xmlNewDocTextLen(element->doc, X(value.data()), length);
    }
    if (text == nullptr) throw std::bad_alloc();
    xmlAddChild(element, text);
    return;
  }
  xmlNodeSetContentLen(TextChild(element), X(value.data()), length);
}

// Value elements get no binding object: they are reached by name each time.
std::string TXMLNode::ChildText(std::string_view name) {
  return ElementText(ChildElement(name));
}

void TXMLNode::SetChildText(std::string_view name, std::string_view value) {
  SetElementText(ChildElement(name), value);
}

namespace {
// An empty element is a null value, which no number accepts.
std::string NumberText(std::string text, std::string_view name) {
  if (text.empty()) throw ConversionError("element '" + std::string(name) + "' está vazio");
  return text;
}
}  // namespace

uint32_t TXMLNode::ChildUInt32(std::string_view name) {
  return static_cast<uint32_t>(ParseInt64(NumberText(ChildText(name), name)));
}

void TXMLNode::SetChildUInt32(std::string_view name, uint32_t value) {
  SetChildText(name, std::to_string(static_cast<int32_t>(value)));
}

uint8_t TXMLNode::ChildByte(std::string_view name) {
  return static_cast<uint8_t>(ParseInt32(NumberText(ChildText(name), name)));
}

void TXMLNode::SetChildByte(std::string_view name, uint8_t value) {
  SetChildText(name, std::to_string(static_cast<unsigned>(value)));
}

int64_t TXMLNode::ChildInt64(std::string_view name) {
  return ParseInt64(NumberText(ChildText(name), name));
}

void TXMLNode::SetChildInt64(std::string_view name, int64_t value) {
  SetChildText(name, std::to_string(value));
}

std::string TXMLNode::AttributeText(std::string_view name) {
  Observe(node_, name);
  const std::string n(name);
  xmlAttrPtr attr = xmlHasNsProp(node_, X(n.c_str()), nullptr);
  if (attr == nullptr && TXMLDocument::ReadingAt(node_))
    throw AbsentValue("atributo '" + n + "' ausente em '" + C(node_->name) + "'");
  if (attr == nullptr) attr = xmlSetNsProp(node_, nullptr, X(n.c_str()), X(""));
  xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
  std::string out = value != nullptr ? C(value) : "";
  xmlFree(value);
  return out;
}

void TXMLNode::SetAttributeText(std::string_view name, std::string_view value) {
  const std::string n(name), v(value);
  CheckXmlText(value, n);
  Observe(node_, name);
  xmlSetNsProp(node_, nullptr, X(n.c_str()), X(v.c_str()));
}

}  // namespace efin::core
