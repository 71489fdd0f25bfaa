#include "signature_findings.h"

#include "signing.h"

#include "efinanceira.h"

#include <string>

namespace efin::signing {
namespace {

constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";

const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

std::vector<xmlNodePtr> Children(xmlNodePtr e) {
  std::vector<xmlNodePtr> out;
  for (xmlNodePtr c = e->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE) out.push_back(c);
  return out;
}

bool Is(xmlNodePtr e, const char* name) {
  return e != nullptr && e->ns != nullptr && std::string(C(e->ns->href)) == kDsig &&
         std::string(C(e->name)) == name;
}

std::string Algorithm(xmlNodePtr e) {
  xmlChar* a = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("Algorithm"));
  std::string out = a != nullptr ? C(a) : "";
  xmlFree(a);
  return out;
}

// The shape the layout fixes; "" when it holds, else what differs.
std::string ShapeProblem(xmlNodePtr sig, const std::string& id) {
  const auto top = Children(sig);
  if (top.size() != 3 || !Is(top[0], "SignedInfo") || !Is(top[1], "SignatureValue") ||
      !Is(top[2], "KeyInfo"))
    return "Signature deve conter SignedInfo, SignatureValue e KeyInfo, nessa ordem";
  const auto info = Children(top[0]);
  if (info.size() != 3 || !Is(info[0], "CanonicalizationMethod") ||
      !Is(info[1], "SignatureMethod") || !Is(info[2], "Reference"))
    return "SignedInfo deve conter CanonicalizationMethod, SignatureMethod e uma Reference";
  if (Algorithm(info[0]) != "http://www.w3.org/TR/2001/REC-xml-c14n-20010315")
    return "CanonicalizationMethod deve ser C14N 1.0";
  if (Algorithm(info[1]) != "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256")
    return "SignatureMethod deve ser RSA-SHA256";
  xmlChar* uri = xmlGetNoNsProp(info[2], reinterpret_cast<const xmlChar*>("URI"));
  const std::string u = uri != nullptr ? C(uri) : "";
  xmlFree(uri);
  if (u != "#" + id) return "Reference deve apontar para #" + id + "; encontrado '" + u + "'";
  const auto ref = Children(info[2]);
  if (ref.size() != 3 || !Is(ref[0], "Transforms") || !Is(ref[1], "DigestMethod") ||
      !Is(ref[2], "DigestValue"))
    return "Reference deve conter Transforms, DigestMethod e DigestValue";
  const auto transforms = Children(ref[0]);
  if (transforms.size() != 2 ||
      Algorithm(transforms[0]) != "http://www.w3.org/2000/09/xmldsig#enveloped-signature" ||
      Algorithm(transforms[1]) != "http://www.w3.org/TR/2001/REC-xml-c14n-20010315")
    return "Transforms deve ter exatamente enveloped-signature e C14N 1.0, nessa ordem";
  if (Algorithm(ref[1]) != "http://www.w3.org/2001/04/xmlenc#sha256")
    return "DigestMethod deve ser SHA-256";
  const auto key = Children(top[2]);
  if (key.size() != 1 || !Is(key[0], "X509Data") || Children(key[0]).size() != 1 ||
      !Is(Children(key[0])[0], "X509Certificate"))
    return "KeyInfo deve conter X509Data com um X509Certificate";
  return "";
}

}  // namespace

std::vector<validation::Finding> SignatureFindings(xmlDocPtr doc) {
  std::vector<validation::Finding> out;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return out;
  xmlNodePtr sig = core::SignatureElement(root);
  if (sig == nullptr) return out;
  const auto top = Children(root);
  xmlNodePtr event = top.empty() || top.front() == sig ? nullptr : top.front();
  auto add = [&](validation::Severity severity, std::string message) {
    validation::Finding f;
    f.severity = severity;
    f.path = "eFinanceira/Signature";
    f.line = static_cast<int>(xmlGetLineNo(sig));
    if (f.line < 0) f.line = 0;
    f.message = std::move(message);
    out.push_back(std::move(f));
  };
  std::string id;
  if (event != nullptr) {
    xmlChar* v = xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id"));
    id = v != nullptr ? C(v) : "";
    xmlFree(v);
  }
  const std::string shape = ShapeProblem(sig, id);
  if (!shape.empty()) add(validation::Severity::kError, shape);
  const Verification v = VerifyDocument(doc);
  if (v.status == Status::kInvalid) {
    add(validation::Severity::kError, "assinatura inválida: " + v.why);
    return out;
  }
  std::string text = "assinatura válida, certificado de " + v.certificate.subject + " (válido de " +
                     v.certificate.notBefore + " a " + v.certificate.notAfter + ")";
  for (const std::string& w : v.warnings) text += "; " + w;
  add(validation::Severity::kWarning, text);
  return out;
}

}  // namespace efin::signing
