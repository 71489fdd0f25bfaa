/*
 * Turns the outcome of a signature verification into findings and joins them with those of the
 * layout. ValidateFileAndSignature loads the file once and hands the same parsed document to the
 * event check, the layout validation and SignatureFindings, so the findings come out in that
 * order. SignatureFindings gives at most one: an error for an invalid signature, a warning for a
 * valid one, nothing for an unsigned document.
 */
#include "signature_findings.h"

#include "signing.h"

#include "efinanceira.h"

#include <algorithm>
#include <string>

namespace efin::signing {

std::vector<validation::Finding> SignatureFindings(xmlDocPtr doc) {
  std::vector<validation::Finding> out;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return out;
  const Verification v = VerifyDocument(doc);
  if (v.status == Status::kUnsigned) return out;
  // The finding sits on the signature when there is one where the layout puts it.
  xmlNodePtr sig = core::SignatureElement(root);
  if (sig == nullptr) sig = root;
  auto add = [&](validation::Severity severity, std::string message) {
    validation::Finding f;
    f.severity = severity;
    f.path = "eFinanceira/Signature";
    // xmlGetLineNo gives -1 when it knows no line; that is held at 0.
    f.line = std::max(0, static_cast<int>(xmlGetLineNo(sig)));
    f.message = std::move(message);
    out.push_back(std::move(f));
  };
  if (v.status == Status::kInvalid) {
    add(validation::Severity::kError, "assinatura inválida: " + v.why);
    return out;
  }
  std::string text = "assinatura válida, certificado de " + v.certificate.subject + " (válido de " +
                     v.certificate.notBefore + " a " + v.certificate.notAfter + ")";
  for (const std::string& w : v.warnings) text += "; " + w;
  // A valid signature is reported too, so that the holder, the dates and the verification's own
  // warnings are shown.
  add(validation::Severity::kWarning, text);
  return out;
}

std::vector<validation::Finding> ValidateFileAndSignature(const std::string& path,
                                                          validation::SchemaPackage* package,
                                                          const std::string& expectedEvent,
                                                          bool* unreadable) {
  std::vector<validation::Finding> findings;
  auto doc = validation::LoadForValidation(path, findings, unreadable);
  if (doc == nullptr) return findings;
  const std::string event = validation::EventOf(doc->Doc());
  // Another event than expected adds a finding but stops nothing: layout and signature are still
  // checked. An empty name on either side skips the comparison.
  if (!expectedEvent.empty() && !event.empty() && event != expectedEvent) {
    validation::Finding f;
    f.path = "eFinanceira";
    f.line = std::max(0, static_cast<int>(xmlGetLineNo(doc->RootElement())));
    f.message = "o arquivo é um " + event + ", não um " + expectedEvent;
    findings.push_back(std::move(f));
  }
  auto layout = validation::ValidateDocument(doc->Doc(), package);
  auto signature = SignatureFindings(doc->Doc());
  findings.insert(findings.end(), layout.begin(), layout.end());
  findings.insert(findings.end(), signature.begin(), signature.end());
  return findings;
}

}  // namespace efin::signing
