#include "xml_node.h"

#include "number_parse.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlsave.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace efin::core {
namespace {

const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}
const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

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
      delete static_cast<TXMLNode*>(n->_private);
      n->_private = nullptr;
    }
  }
}

bool IsBlank(const xmlChar* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

// White space that only lays out the file is not data: drop every blank text node.
void DropBlankText(xmlNodePtr root) {
  std::vector<xmlNodePtr> blanks;
  for (xmlNodePtr n = root; n != nullptr; n = NextInSubtree(n, root, true))
    if (n->type == XML_TEXT_NODE && IsBlank(n->content)) blanks.push_back(n);
  for (xmlNodePtr n : blanks) {
    xmlUnlinkNode(n);
    xmlFreeNode(n);
  }
}

bool SameNamespace(xmlNsPtr a, xmlNsPtr b) {
  const xmlChar* ha = a != nullptr ? a->href : nullptr;
  const xmlChar* hb = b != nullptr ? b->href : nullptr;
  if (ha == nullptr || hb == nullptr) return ha == hb;
  return xmlStrEqual(ha, hb) != 0;
}

// Matches the qualified name first, then the local name.
bool HasName(xmlNodePtr element, std::string_view name) {
  const std::string_view local = C(element->name);
  if (element->ns != nullptr && element->ns->prefix != nullptr) {
    const std::string_view prefix = C(element->ns->prefix);
    if (name.size() == prefix.size() + 1 + local.size() &&
        name.substr(0, prefix.size()) == prefix && name[prefix.size()] == ':' &&
        name.substr(prefix.size() + 1) == local)
      return true;
  }
  return local == name;
}

// Entities and DTDs are never fetched from outside: the event files need none.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

void SilenceErrors(void*, xmlErrorPtr) {}

std::unique_ptr<char, decltype(&std::free)> CString(std::string_view s) {
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return {p, &std::free};
}

[[noreturn]] void FailSave(const std::string& path, const std::string& why) {
  throw XmlError("cannot save '" + path + "': " + why);
}

}  // namespace

// ---- TXMLDocument ----

TXMLDocument::TXMLDocument(xmlDocPtr doc) : doc_(doc) {
  doc_->_private = this;
}

TXMLDocument::TXMLDocument(std::string_view rootName, std::string_view namespaceUri)
    : TXMLDocument(xmlNewDoc(X("1.0"))) {
  const std::string name(rootName), uri(namespaceUri);
  xmlNodePtr root = xmlNewDocNode(doc_, nullptr, X(name.c_str()), nullptr);
  xmlNsPtr ns = xmlNewNs(root, X(uri.c_str()), nullptr);
  xmlSetNs(root, ns);
  xmlDocSetRootElement(doc_, root);
}

std::unique_ptr<TXMLDocument> TXMLDocument::LoadFromMemory(std::string_view xml) {
  if (xml.size() > static_cast<std::size_t>(INT_MAX)) throw XmlError("document too large");
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) throw XmlError("out of memory");
  // Process-wide settings of libxml2, held for this parse only.
  const xmlExternalEntityLoader previousLoader = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(RefuseExternalEntity);
  xmlSetStructuredErrorFunc(nullptr, SilenceErrors);
  xmlDocPtr doc = xmlCtxtReadMemory(
      ctxt, xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOXINCNODE);
  xmlSetExternalEntityLoader(previousLoader);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  const bool wellFormed = ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  if (doc == nullptr || !wellFormed || xmlDocGetRootElement(doc) == nullptr) {
    if (doc != nullptr) xmlFreeDoc(doc);
    throw XmlError("the document is not well-formed XML");
  }
  DropBlankText(xmlDocGetRootElement(doc));
  return std::unique_ptr<TXMLDocument>(new TXMLDocument(doc));
}

std::unique_ptr<TXMLDocument> TXMLDocument::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw XmlError("cannot open '" + path + "'");
  const std::streamoff size = in.tellg();
  std::string content;
  if (size > 0) {
    content.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(content.data(), size);
    if (!in) throw XmlError("cannot read '" + path + "'");
  } else {
    // Not a plain file (a pipe, a device): read what it gives.
    in.clear();
    in.seekg(0);
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return LoadFromMemory(content);
}

TXMLDocument::~TXMLDocument() {
  for (xmlNodePtr n = doc_->children; n != nullptr; n = n->next) DeleteBindings(n);
  xmlFreeDoc(doc_);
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

std::string TXMLDocument::SaveToString() const {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc_, &mem, &size, C(doc_->encoding), 0);
  if (mem == nullptr) throw XmlError("the document cannot be written in its encoding");
  std::string out(C(mem), static_cast<std::size_t>(size));
  xmlFree(mem);
  return out;
}

void TXMLDocument::SaveToFile(const std::string& path) const {
  const std::string content = SaveToString();
  if (path.empty()) FailSave(path, "no file name");

  // Replace what a link points at, not the link; refuse anything but a plain file.
  std::string target = path;
  struct stat st {};
  mode_t mode = 0;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) FailSave(path, "not a regular file");
    if ((st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)
      FailSave(path, "the file is read-only");
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp = target + ".XXXXXX";
  auto buffer = CString(temp);
  const int fd = mkstemp(buffer.get());
  if (fd < 0) FailSave(path, std::strerror(errno));
  temp = buffer.get();
  auto fail = [&](const std::string& why) {
    unlink(temp.c_str());
    FailSave(path, why);
  };
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      fail(std::strerror(err));
    }
    written += static_cast<std::size_t>(n);
  }
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
    const int err = errno;
    close(fd);
    fail(std::strerror(err));
  }
  if (close(fd) != 0) fail(std::strerror(errno));
  if (rename(temp.c_str(), target.c_str()) != 0) fail(std::strerror(errno));
}

void TXMLDocument::FreeSubtree(xmlNodePtr node) {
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

xmlNodePtr TXMLNode::ChildElement(std::string_view name) {
  for (xmlNodePtr c = node_->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE && SameNamespace(c->ns, node_->ns) && HasName(c, name))
      return c;
  const std::string n(name);
  xmlNodePtr child = xmlNewDocNode(node_->doc, node_->ns, X(n.c_str()), nullptr);
  return xmlAddChild(node_, child);
}

namespace {
// The element's single text or CDATA child, made empty when the element has no children.
xmlNodePtr TextChild(xmlNodePtr element) {
  if (element->children == nullptr) xmlAddChild(element, xmlNewDocText(element->doc, X("")));
  xmlNodePtr only = element->children;
  if (only == nullptr || only->next != nullptr ||
      (only->type != XML_TEXT_NODE && only->type != XML_CDATA_SECTION_NODE))
    throw XmlError("element '" + std::string(C(element->name)) + "' does not hold plain text");
  return only;
}
}  // namespace

std::string TXMLNode::ElementText(xmlNodePtr element) {
  xmlNodePtr text = TextChild(element);
  return text->content != nullptr ? C(text->content) : "";
}

void TXMLNode::SetElementText(xmlNodePtr element, std::string_view value) {
  const std::string v(value);
  if (element->children == nullptr) {  // a new value element: its text node starts filled
    xmlAddChild(element, xmlNewDocText(element->doc, X(v.c_str())));
    return;
  }
  xmlNodeSetContent(TextChild(element), X(v.c_str()));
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
  if (text.empty()) throw ConversionError("element '" + std::string(name) + "' is empty");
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
  const std::string n(name);
  xmlAttrPtr attr = xmlHasNsProp(node_, X(n.c_str()), nullptr);
  if (attr == nullptr) attr = xmlSetNsProp(node_, nullptr, X(n.c_str()), X(""));
  xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
  std::string out = value != nullptr ? C(value) : "";
  xmlFree(value);
  return out;
}

void TXMLNode::SetAttributeText(std::string_view name, std::string_view value) {
  const std::string n(name), v(value);
  xmlSetNsProp(node_, nullptr, X(n.c_str()), X(v.c_str()));
}

// ---- TXMLNodeCollection ----

TXMLNodeCollection::TXMLNodeCollection(xmlNodePtr host, std::string_view itemName)
    : TXMLNode(host), itemName_(itemName) {
  for (xmlNodePtr c = host->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE && itemName_ == C(c->name)) items_.push_back(c);
}

void TXMLNodeCollection::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw XmlError("list index out of bounds (" + std::to_string(index) + ")");
}

xmlNodePtr TXMLNodeCollection::ItemElement(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)];
}

TXMLNode& TXMLNodeCollection::Nodes(int index) {
  return Bind<TXMLNode>(ItemElement(index));
}

void TXMLNodeCollection::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

void TXMLNodeCollection::Delete(int index) {
  xmlNodePtr item = ItemElement(index);
  items_.erase(items_.begin() + index);
  xmlUnlinkNode(item);
  TXMLDocument::FreeSubtree(item);
}

int TXMLNodeCollection::Remove(TXMLNode& item) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i] == item.DOMNode()) {
      Delete(static_cast<int>(i));
      return static_cast<int>(i);
    }
  }
  return -1;
}

xmlNodePtr TXMLNodeCollection::AddItem() {
  xmlNodePtr host = DOMNode();
  xmlNodePtr item = xmlNewDocNode(host->doc, host->ns, X(itemName_.c_str()), nullptr);
  xmlAddChild(host, item);
  items_.push_back(item);
  return item;
}

xmlNodePtr TXMLNodeCollection::InsertItem(int position) {
  xmlNodePtr host = DOMNode();
  xmlNodePtr before = host->children;
  std::size_t itemsBefore = 0;
  for (int i = 0; i < position; ++i) {
    if (before == nullptr) throw XmlError("list index out of bounds (" + std::to_string(i) + ")");
    if (before->type == XML_ELEMENT_NODE && itemName_ == C(before->name)) ++itemsBefore;
    before = before->next;
  }
  if (position < 0) throw XmlError("list index out of bounds (" + std::to_string(position) + ")");
  if (before == nullptr) return AddItem();
  xmlNodePtr item = xmlNewDocNode(host->doc, host->ns, X(itemName_.c_str()), nullptr);
  xmlAddPrevSibling(before, item);
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(itemsBefore), item);
  return item;
}

}  // namespace efin::core
