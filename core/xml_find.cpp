/*
 * Walks libxml2 trees by element name and reads, replaces or removes a root's signature. Text
 * lookup rests on the path walk; reading and replacing a signature share one search of the root's
 * direct children, so a signature nested deeper is not found. Only the replacement changes the
 * tree.
 */
#include "xml_find.h"

#include <libxml/tree.h>

#include <algorithm>

namespace efin::core {
namespace {

// The namespace is compared by its URI, so any prefix bound to it matches, and a Signature in no
// namespace does not.
bool IsSignature(xmlNodePtr node) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
         node->ns->href != nullptr &&
         kSignatureNamespace == reinterpret_cast<const char*>(node->ns->href) &&
         std::string_view(reinterpret_cast<const char*>(node->name)) == "Signature";
}

}  // namespace


bool IsXmlId(std::string_view id) {
  if (id.empty()) return false;
  auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!start(id[0])) return false;
  return std::all_of(id.begin(), id.end(), [&](char c) {
    return start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

xmlNodePtr FindAtPath(xmlNodePtr e, std::string_view path) {
  while (e != nullptr && !path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    // For "status/cdRetorno" the first pass takes "status" and leaves "cdRetorno"; the second
    // finds no slash, takes the rest and empties the path, which ends the loop.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    xmlNodePtr c = xmlFirstElementChild(e);
    while (c != nullptr && !NameIs(c->name, name)) c = xmlNextElementSibling(c);
    // There is no backtracking: if this child lacks the next step, a later sibling of the same
    // name is not tried.
    e = c;
  }
  return e;
}

std::string FindTextAtPath(xmlNodePtr e, std::string_view path) {
  xmlNodePtr at = FindAtPath(e, path);
  if (at == nullptr) return "";
  xmlChar* t = xmlNodeGetContent(at);
  std::string out = t != nullptr ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return out;
}

xmlNodePtr SignatureElement(xmlNodePtr root) {
  for (xmlNodePtr c = root != nullptr ? root->children : nullptr; c != nullptr; c = c->next)
    if (IsSignature(c)) return c;
  return nullptr;
}

std::string SignatureXml(xmlNodePtr root) {
  xmlNodePtr signature = SignatureElement(root);
  if (signature == nullptr) return "";
  xmlBufferPtr buffer = xmlBufferCreate();
  if (buffer == nullptr) throw std::bad_alloc();
  // Level 0 and format 0 add no indentation to the element.
  xmlNodeDump(buffer, root->doc, signature, 0, 0);
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                  static_cast<std::size_t>(xmlBufferLength(buffer)));
  xmlBufferFree(buffer);
  return out;
}

void SetSignatureXml(xmlNodePtr root, std::string_view xml) {
  xmlNodePtr copy = nullptr;
  if (!xml.empty()) {
    std::unique_ptr<TXMLDocument> parsed;
    try {
      parsed = TXMLDocument::LoadFromMemory(xml);
    } catch (const XmlError&) {
      throw XmlError("a assinatura não é XML bem formado");
    }
    if (!IsSignature(parsed->RootElement()))
      throw XmlError("a assinatura deve ser um elemento Signature de " +
                     std::string(kSignatureNamespace));
    // The copy is made for root's document because `parsed` is freed at the end of this block.
    copy = xmlDocCopyNode(parsed->RootElement(), root->doc, 1);
    if (copy == nullptr) throw std::bad_alloc();
  }
  // The old signature goes only after every check and the copy have succeeded.
  if (xmlNodePtr old = SignatureElement(root)) {
    xmlUnlinkNode(old);
    TXMLDocument::FreeSubtree(old);
  }
  if (copy != nullptr) xmlAddChild(root, copy);
}

}  // namespace efin::core
