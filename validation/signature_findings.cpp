/*
 * Turns the result of signing::VerifyDocument into at most one finding, and runs the whole check
 * of a file around it. One loaded tree goes through the event comparison, the layout check and the
 * signature check, and their findings are listed in that order. Line numbers and node pointers are
 * settled last, over the joined list.
 */
#include "signature_findings.h"

#include "editions.h"

#include "signing.h"
#include "validator.h"

#include "efinanceira.h"

#include <algorithm>
#include <string>

namespace efin::validation {

std::vector<Finding> SignatureFindings(xmlDocPtr doc) {
  std::vector<Finding> out;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return out;
  const signing::Verification v = signing::VerifyDocument(doc);
  if (v.status == signing::Status::kUnsigned) return out;
  // The finding sits on the signature when there is one where the layout puts it.
  xmlNodePtr sig = core::SignatureElement(root);
  if (sig == nullptr) sig = root;
  auto add = [&](Severity severity, std::string message) {
    Finding f;
    f.severity = severity;
    f.path = "eFinanceira/Signature";
    // xmlGetLineNo gives -1 when it finds no line; that becomes 0.
    f.line = std::max(0, static_cast<int>(xmlGetLineNo(sig)));
    f.message = std::move(message);
    out.push_back(std::move(f));
  };
  if (v.status == signing::Status::kInvalid) {
    add(Severity::kError, "assinatura inválida: " + v.why);
    return out;
  }
  std::string text = "assinatura válida, certificado de " + v.certificate.subject + " (válido de " +
                     v.certificate.notBefore + " a " + v.certificate.notAfter + ")";
  for (const std::string& w : v.warnings) text += "; " + w;
  // A valid signature still yields a finding, as a warning, so CountErrors does not count it.
  add(Severity::kWarning, text);
  return out;
}

std::vector<Finding> ValidateFileAndSignature(const std::string& path, SchemaPackage* package,
                                              const std::string& expectedEvent, bool* unreadable,
                                              std::string* version) {
  std::vector<Finding> findings;
  auto doc = LoadForValidation(path, findings, unreadable);
  if (doc == nullptr) return findings;
  // Reached only after a successful load: on failure the caller's `version` keeps its old value.
  if (version != nullptr) *version = layouts::VersionOf(doc->Doc());
  const std::string event = layouts::EventOf(doc->Doc());
  if (!expectedEvent.empty() && !event.empty() && event != expectedEvent) {
    Finding f;
    f.path = "eFinanceira";
    f.line = std::max(0, static_cast<int>(xmlGetLineNo(doc->RootElement())));
    f.message = "o arquivo é um " + event + ", não um " + expectedEvent;
    findings.push_back(std::move(f));
  }
  auto layout = ValidateDocument(doc->Doc(), package);
  auto signature = SignatureFindings(doc->Doc());
  findings.insert(findings.end(), layout.begin(), layout.end());
  findings.insert(findings.end(), signature.begin(), signature.end());
  // Must follow the merge, so that the event and signature findings lose their line too.
  DropLinesOfOneLineBody(doc->Doc(), findings);
  // `doc` is freed on return, so node pointers left in the findings would dangle.
  return Detached(std::move(findings));
}

}  // namespace efin::validation
