#include "file_signing.h"

#include "editions.h"
#include "file_target.h"
#include "xml_find.h"
#include "xml_node.h"

namespace efin::filing {

SignedFile SignInPlace(const signing::Signer& signer, const std::string& path) {
  SignedFile out;
  try {
    const core::FileTarget target = core::FileTarget::Resolve(path, core::FileTarget::LinkAtName::kRefuse);
    // Read from the file resolved for the replacing: what comes to stand at the name meanwhile
    // is neither read nor replaced.
    auto doc = core::TXMLDocument::LoadFromFile(target, core::TXMLDocument::kMaxFileBytes,
                                                core::TXMLDocument::BlankText::kDrop);
    if (core::SignatureElement(doc->RootElement()) != nullptr) {
      // Only a signature that verifies counts, read as it was signed.
      auto exact = core::TXMLDocument::LoadFromFile(target, core::TXMLDocument::kMaxFileBytes,
                                                    core::TXMLDocument::BlankText::kKeep);
      const signing::Verification v = signing::VerifyDocument(exact->Doc());
      if (v.status == signing::Status::kValid) {
        out.outcome = Signed::kAlreadySigned;
        out.why = v.certificate.subject;
        return out;
      }
      out.why = "a assinatura do arquivo não é válida (" + v.why + "); assine-o de novo no editor";
      return out;
    }
    if (layouts::EventOf(doc->Doc()).empty())
      throw Error("o evento ou a versão do documento não é um que o programa conhece");
    signer.Sign(doc->Doc());
    doc->SaveToFile(target, true);
    out.outcome = Signed::kSigned;
  } catch (const Error& e) {
    out.why = e.what();
  }
  return out;
}

}  // namespace efin::filing
