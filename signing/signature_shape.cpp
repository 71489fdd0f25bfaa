/*
 * Locates the event that a signature covers and checks a Signature element against one fixed
 * structure, without any cryptography. FindSignedEvent gathers the event, its id and the
 * signatures below a root into a SignedEvent; RegisterId then uses that result to bind the id in
 * the document's ID table, so it belongs after a search that found no problem.
 * SignatureShapeProblem takes the same id and compares elements, attributes and algorithms in
 * order. Problems are returned as text, the first one found winning and "" meaning none. The nodes
 * handed back still belong to the document.
 */
#include "signature_shape.h"

#include "editions.h"
#include "efinanceira.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace efin::signing::detail {
namespace {

// Matches the namespace URI, not the prefix, so ds:Signature and an unprefixed Signature in that
// namespace are alike. Without `name`, any element of the namespace matches.
bool IsDsig(xmlNodePtr e, const char* name = nullptr) {
  return e != nullptr && e->type == XML_ELEMENT_NODE && e->ns != nullptr &&
         e->ns->href != nullptr && xmlStrEqual(e->ns->href, X(kDsigNs)) &&
         (name == nullptr || xmlStrEqual(e->name, X(name)));
}

std::string ValueOf(xmlAttrPtr attr) {
  // An attribute's value may be split over several child nodes; this joins them into a new string,
  // freed below. Null, as for an empty value, becomes "".
  xmlChar* value = xmlNodeListGetString(attr->doc, attr->children, 1);
  std::string out = value != nullptr ? C(value) : "";
  xmlFree(value);
  return out;
}

std::vector<xmlNodePtr> ElementChildren(xmlNodePtr e) {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr c = e->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

}  // namespace

// The event element is the root's first element child, in the root's namespace and named after
// the event that namespace names (".../schemas/<evento>/<versão>"); the root holds nothing else
// but signatures; the event's `id` is valid and no other attribute of the document holds it.
SignedEvent FindSignedEvent(xmlDocPtr doc) {
  return FindSignedEvent(doc, xmlDocGetRootElement(doc));
}

// A refusal before the final walk returns with `signatures` empty, so an empty list beside a
// problem does not mean an unsigned document; VerifyAt looks again in that case.
SignedEvent FindSignedEvent(xmlDocPtr doc, xmlNodePtr root, bool eventId) {
  SignedEvent found;
  auto fail = [&](std::string why) {
    // Only the first reason is kept. The walk below relies on this, calling `fail` without
    // returning so that it still gathers every signature.
    if (found.problem.empty()) found.problem = std::move(why);
    return found;
  };
  // A DOCTYPE can declare entities, default attributes and ID types, so what is read could differ
  // from what is written.
  if (doc->intSubset != nullptr || doc->extSubset != nullptr)
    return fail("o documento tem uma declaração DOCTYPE, que o leiaute não admite");
  if (root == nullptr || !xmlStrEqual(root->name, X(layouts::kRootElement.data())))
    return fail("a raiz do documento não é eFinanceira");
  const std::string ns = root->ns != nullptr && root->ns->href != nullptr ? C(root->ns->href) : "";
  const auto named = layouts::ParseNamespace(ns);
  if (!named)
    return fail("o namespace da raiz ('" + ns + "') não é o de um evento do e-Financeira");
  const std::string eventName = named->event;

  // Only the root's direct children are examined; blanks, comments and processing instructions
  // pass.
  for (xmlNodePtr c = root->children; c != nullptr; c = c->next)
    if ((c->type == XML_TEXT_NODE && xmlIsBlankNode(c) == 0) || c->type == XML_CDATA_SECTION_NODE ||
        c->type == XML_ENTITY_REF_NODE)
      return fail("eFinanceira contém texto fora do evento, que o leiaute não admite");
  const auto top = ElementChildren(root);
  if (top.empty() || IsDsig(top.front(), "Signature")) return fail("o documento não tem evento");
  xmlNodePtr first = top.front();
  // The namespaces are compared as pointers: the event must use the very declaration the root
  // uses, not an equal URI declared again.
  if (!xmlStrEqual(first->name, X(eventName.c_str())) || first->ns != root->ns)
    return fail("o primeiro elemento de eFinanceira deve ser o evento " + eventName +
                "; encontrado " + C(first->name));
  for (std::size_t k = 1; k < top.size(); ++k)
    if (!IsDsig(top[k], "Signature"))
      return fail("eFinanceira deve conter só o evento " + eventName +
                  " e a assinatura; encontrado também " + C(top[k]->name));
  found.event = first;
  // The null namespace restricts this to an unprefixed id; xml:id does not count. With DOCTYPE
  // refused above, the result cannot be a default from a DTD.
  found.idAttribute = xmlHasNsProp(first, X("id"), nullptr);
  if (found.idAttribute == nullptr) return fail("o evento não tem id");
  found.id = ValueOf(found.idAttribute);
  if (eventId && !layouts::IsEventId(found.id))
    return fail("o id do evento ('" + found.id +
                "') não é um identificador válido (13 a 20 caracteres, começando por letra)");
  if (!eventId && !core::IsXmlId(found.id))
    return fail("o id de " + eventName + " ('" + found.id + "') não é um xs:ID");

  // One walk over the whole document: the signatures, and any other holder of the id.
  for (xmlNodePtr n = root; n != nullptr;) {
    if (n->type == XML_ELEMENT_NODE) {
      if (IsDsig(n, "Signature")) found.signatures.push_back(n);
      // Attributes of any name are compared, not just ids: an event id repeated in some other
      // element's reference attribute is a refusal too.
      for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
        if (a != found.idAttribute && ValueOf(a) == found.id)
          fail("o id do evento ('" + found.id + "') aparece também em " + C(n->name) + "/@" +
               C(a->name) + "; o id deve ser único no documento");
    }
    // Only elements are entered: the children of an entity reference belong to its declaration,
    // and climbing back from there would leave this tree.
    if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
      n = n->children;
      continue;
    }
    while (n != root && n->next == nullptr) n = n->parent;
    // Reaching `root` ends the walk before its siblings, so other events of a batch are not
    // visited. For root(a(b), c) the order is root, a, b, c.
    n = n == root ? nullptr : n->next;
  }
  return found;
}

// Makes "#id" reach the event's id attribute and nothing else.
bool RegisterId(xmlDocPtr doc, const SignedEvent& found) {
  // Calling this twice for the same event succeeds, as the attribute found is its own. An id
  // already held elsewhere in the document, such as by another event of a batch, gives false;
  // FindSignedEvent sees only what is below its root.
  xmlAttrPtr known = xmlGetID(doc, X(found.id.c_str()));
  if (known == nullptr)
    return xmlAddID(nullptr, doc, X(found.id.c_str()), found.idAttribute) != nullptr;
  return known == found.idAttribute;
}

namespace {

// The shape of the signature the layout fixes; "" when it holds, else what differs.
class ShapeCheck {
 public:
  explicit ShapeCheck(const std::string& id) : id_(id) {}

  // Wrong attributes or algorithms are noted and checking goes on, but a wrong set of children
  // returns at once, because the next steps index into it.
  std::string Problem(xmlNodePtr sig) {
    Attributes(sig, {"Id"});
    const auto top = Expect(sig, {"SignedInfo", "SignatureValue", "KeyInfo"});
    if (top.empty()) return why_;
    const auto info = Expect(top[0], {"CanonicalizationMethod", "SignatureMethod", "Reference"});
    if (info.empty()) return why_;
    Attributes(top[0], {"Id"});
    Leaf(info[0], "http://www.w3.org/TR/2001/REC-xml-c14n-20010315", "C14N 1.0");
    Leaf(info[1], "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", "RSA-SHA256");
    Attributes(info[2], {"Id", "URI"});
    xmlChar* uri = xmlGetNoNsProp(info[2], X("URI"));
    const std::string u = uri != nullptr ? C(uri) : "(sem URI)";
    xmlFree(uri);
    // The match is exact: for id "ID1" only "#ID1" passes. An empty URI, which would mean the
    // whole document, is refused, and so is a missing one.
    if (u != "#" + id_) Set("Reference deve apontar para #" + id_ + "; encontrado '" + u + "'");
    const auto ref = Expect(info[2], {"Transforms", "DigestMethod", "DigestValue"});
    if (ref.empty()) return why_;
    const auto transforms = Expect(ref[0], {"Transform", "Transform"});
    if (transforms.empty()) return why_;
    Attributes(ref[0], {});
    // Both elements are named Transform, so only the algorithms tell them apart. The signature
    // must be removed while the data is still nodes, before canonicalization turns it into bytes.
    Leaf(transforms[0], "http://www.w3.org/2000/09/xmldsig#enveloped-signature",
         "enveloped-signature (a primeira)");
    Leaf(transforms[1], "http://www.w3.org/TR/2001/REC-xml-c14n-20010315", "C14N 1.0 (a segunda)");
    Leaf(ref[1], "http://www.w3.org/2001/04/xmlenc#sha256", "SHA-256");
    Text(ref[2]);
    Text(top[1]);
    Attributes(top[1], {"Id"});
    Attributes(top[2], {"Id"});
    const auto key = Expect(top[2], {"X509Data"});
    if (key.empty()) return why_;
    Attributes(key[0], {});
    // Exactly one certificate is admitted, so the one CertificateIn later finds is not a choice
    // among several.
    const auto cert = Expect(key[0], {"X509Certificate"});
    if (cert.empty()) return why_;
    Text(cert[0]);
    return why_;
  }

 private:
  void Set(std::string why) {
    if (why_.empty()) why_ = std::move(why);
  }

  // The element children of `e`, when they are exactly `names` of the XML-signature namespace
  // in that order and `e` holds no other text than blanks; empty (and the reason kept) otherwise.
  std::vector<xmlNodePtr> Expect(xmlNodePtr e, std::vector<const char*> names) {
    std::vector<xmlNodePtr> children;
    bool ok = true;
    for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) {
        // The size test guards the index: with three names, a fourth child makes 3 < 3 false and
        // names[3] is not read. Once false, `ok` stays false.
        ok = ok && children.size() < names.size() && IsDsig(c, names[children.size()]);
        children.push_back(c);
      } else if (c->type != XML_COMMENT_NODE &&
                 !(c->type == XML_TEXT_NODE && xmlIsBlankNode(c) != 0)) {
        ok = false;
      }
    }
    if (ok && children.size() == names.size()) return children;
    std::string list;
    // Joins the names as a Portuguese list: three give "SignedInfo, SignatureValue e KeyInfo".
    for (std::size_t k = 0; k < names.size(); ++k)
      list += (k == 0 ? "" : k + 1 == names.size() ? " e " : ", ") + std::string(names[k]);
    Set(std::string(C(e->name)) +
        (names.empty() ? " não pode conter elementos nem texto"
                       : " deve conter " + list +
                             (names.size() > 1 ? ", nessa ordem, e nada mais" : " e nada mais")));
    return {};
  }

  // An element of one Algorithm and nothing inside.
  void Leaf(xmlNodePtr e, const char* algorithm, const char* what) {
    Expect(e, {});
    Attributes(e, {"Algorithm"});
    xmlChar* a = xmlGetNoNsProp(e, X("Algorithm"));
    // The whole identifier must match, so the C14N variant ending in #WithComments is refused.
    const bool same = a != nullptr && xmlStrEqual(a, X(algorithm));
    xmlFree(a);
    if (!same) Set(std::string(C(e->name)) + " deve ser " + what);
  }

  // An element of text only (base64).
  void Text(xmlNodePtr e) {
    // Stricter than Expect: comments and CDATA are refused as well. Whether the text decodes is
    // left to those who read the value.
    for (xmlNodePtr c = e->children; c != nullptr; c = c->next)
      if (c->type != XML_TEXT_NODE) Set(std::string(C(e->name)) + " deve conter só texto");
    Attributes(e, {});
  }

  void Attributes(xmlNodePtr e, std::vector<const char*> allowed) {
    for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next) {
      // A prefixed attribute is refused even if its local name is allowed. Namespace declarations
      // are not among `properties` and so pass.
      bool ok = a->ns == nullptr;
      if (ok)
        ok = std::any_of(allowed.begin(), allowed.end(),
                         [&](const char* name) { return xmlStrEqual(a->name, X(name)) != 0; });
      if (!ok)
        Set(std::string(C(e->name)) + " tem o atributo " + C(a->name) +
            ", que o leiaute não admite");
    }
  }

  // A reference, not a copy: the string must outlive the checker, which SignatureShapeProblem
  // ensures by using it within one expression.
  const std::string& id_;
  std::string why_;
};

}  // namespace

std::string SignatureShapeProblem(xmlNodePtr sig, const std::string& id) {
  return ShapeCheck(id).Problem(sig);
}

}  // namespace efin::signing::detail
