/*
 * Makes the two documents that correct an accepted event and writes them as new files. Rectify
 * starts from an event file and finds its row by id, while Exclude starts from an id and reads the
 * file its row names; both then check that the receipt belongs to one row and that the file is the
 * event of that row. A failed check puts its message in the Correction and leaves no document.
 * SaveCorrection passes such a refusal on, and otherwise validates before it writes. Nothing here
 * signs a document or changes the ledger.
 */
#include "corrections.h"

#include "file_target.h"

#include "xml_chars.h"

#include "document_values.h"
#include "editions.h"
#include "efinanceira.h"
#include "event_id.h"
#include "plain_file.h"
#include "signing.h"
#include "validator.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

namespace efin::filing {
namespace {

using core::xmlchars::C;

// Code 1 stands for a correction refused on what the ledger or the layout says, 2 for an event
// that could not be read or recognised. doc stays null, so why must be tested before doc is used.
Correction Refused(std::string why, int code = 1) {
  Correction c;
  c.why = std::move(why);
  c.exitCode = code;
  return c;
}

// "" when the ledger gives the receipt of `row` to that event alone; else why it is not quoted.
std::string WhyNotQuoted(const char* command, const Ledger& ledger, const LedgerRow& row,
                         const std::string& used) {
  // The row itself is among the holders, so one is the normal count. With two, the message names
  // both ids and the caller stops, because the receipt would not tell which event it belongs to.
  const auto holders = ledger.WithReceipt(row.receipt);
  if (holders.size() <= 1) return "";
  std::string ids;
  for (const LedgerRow* h : holders) ids += (ids.empty() ? "" : ", ") + h->id;
  return std::string("efin ") + command + ": o livro " + used + " dá o recibo " + row.receipt +
         " a " + std::to_string(holders.size()) + " eventos (" + ids +
         "); um recibo é de um evento só: confira o livro antes de citá-lo";
}

// "" when `text` (a file's bytes) is the event `row` names: its event, id and declarant, and
// the bytes packed where the ledger kept their digest; else what differs.
std::string WhatDiffers(const char* command, const std::string& file, const std::string& text,
                        xmlNodePtr event, const LedgerRow& row) {
  xmlChar* idText =
      event != nullptr ? xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id")) : nullptr;
  const std::string id = idText != nullptr ? C(idText) : "";
  xmlFree(idText);
  std::string differs;
  const std::string name = event != nullptr ? C(event->name) : "";
  // The first difference found is the one reported. An absent event leaves name and id empty, and
  // since Ledger::Read refuses a row without id, the chain ends before FindTextAtPath is given a
  // null event. Declarant and digest are compared only where the row holds them; the digest is
  // taken over the file's bytes as read, so one changed blank is enough to differ.
  if (name != row.event) differs = "é um " + name + ", o livro registrou um " + row.event;
  else if (id != row.id) differs = "tem o id " + id + ", o livro registrou " + row.id;
  else if (!row.declarant.empty() &&
           core::FindTextAtPath(event, "ideDeclarante/cnpjDeclarante") != row.declarant)
    differs = "é de outro declarante que o " + row.declarant + " do livro";
  else if (!row.digest.empty() && signing::Sha256Hex(text) != row.digest)
    differs = "não é o que foi empacotado (mudou depois, ou é outro evento com o mesmo id)";
  if (differs.empty()) return "";
  return std::string("efin ") + command + ": " + file + ": o arquivo " + differs + "; o recibo " +
         row.receipt + " do livro não é dele, nada foi escrito";
}

// A new id that neither the ledger nor a file of `folder` holds.
std::string FreshId(const Ledger& ledger, const std::string& folder, std::string_view suffix,
                    std::time_t now) {
  return NewEventId(now, [&](const std::string& id) {
    struct stat there {};
    // An empty folder means the current one. lstat looks at the name itself, so a link there
    // counts as taken even when its target is gone.
    const std::string path =
        (std::filesystem::path(folder.empty() ? "." : folder) / (id + std::string(suffix))).string();
    return ledger.Find(id) != nullptr || lstat(path.c_str(), &there) == 0;
  });
}

}  // namespace

Correction Rectify(const Ledger& ledger, const std::string& used, const std::string& file,
                   const std::string& folder, std::time_t now) {
  // The bytes are read once and serve both the parser and the digest in WhatDiffers, so what is
  // checked is what gets corrected.
  const Result<std::string> text = ReadPlainFile(AT_FDCWD, file, core::TXMLDocument::kMaxFileBytes);
  Correction c;
  try {
    if (!text) throw Error(text.Why());
    c.doc = core::TXMLDocument::LoadFromMemory(*text);
  } catch (const Error& e) {
    return Refused(file + ": erro: " + e.what(), 2);
  }
  xmlNodePtr root = c.doc->RootElement();
  const layouts::Edition* edition = layouts::EditionOf(root->ns != nullptr ? C(root->ns->href) : "");
  xmlNodePtr event = xmlFirstElementChild(root);
  if (edition == nullptr || event == nullptr || !core::NameIs(event->name, edition->event))
    return Refused(file + ": erro: não é um evento de uma versão que o programa conhece", 2);
  const core::LayoutRule& rule = *layouts::Description(*edition).Child(edition->event);
  xmlChar* idText = xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id"));
  const std::string id = idText != nullptr ? C(idText) : "";
  xmlFree(idText);
  const LedgerRow* row = ledger.Find(id);
  if (row == nullptr || row->receipt.empty())
    return Refused(file + ": erro: o evento " + id + " não tem recibo no livro " + used + " (" +
                   (row == nullptr ? "o livro não o conhece" : StateLine(*row)) +
                   "); só um evento aceito se retifica");
  if (std::string not_ = WhyNotQuoted("retificar", ledger, *row, used); !not_.empty())
    return Refused(not_);
  if (std::string differs = WhatDiffers("retificar", file, *text, event, *row); !differs.empty())
    return Refused(differs);
  // The layout decides whether the event can be rectified: both the indicator and the receipt
  // field must exist in its ideEvento, or the values written below would have no place.
  const core::LayoutRule* header = rule.Child("ideEvento");
  if (header == nullptr || header->Child("indRetificacao") == nullptr ||
      header->Child("nrRecibo") == nullptr)
    return Refused(file + ": erro: " + std::string(edition->event) +
                   " não se retifica (exclua-o com efin excluir)");
  // The old signature covers the old id and values and would not verify after the changes, so it
  // goes first; the result leaves here unsigned.
  signing::RemoveSignature(c.doc->Doc());
  const std::string newId = FreshId(ledger, folder, edition->fileSuffix, now);
  layouts::WriteValues(
      event, rule,
      {{"@id", newId}, {"ideEvento/indRetificacao", "2"}, {"ideEvento/nrRecibo", row->receipt}});
  c.name = newId + std::string(edition->fileSuffix);
  return c;
}

Correction Exclude(const Ledger& ledger, const std::string& used, const std::string& id,
                   const std::string& folder, std::time_t now) {
  const LedgerRow* row = ledger.Find(id);
  if (row == nullptr || row->receipt.empty())
    return Refused("efin excluir: o evento " + id + " não tem recibo no livro " + used + " (" +
                   (row == nullptr ? "o livro não o conhece" : StateLine(*row)) +
                   "); só um evento aceito se exclui");
  if (std::string not_ = WhyNotQuoted("excluir", ledger, *row, used); !not_.empty())
    return Refused(not_);
  // The ledger's paths stay in its folder (Ledger::Read refuses others); the file is read
  // without following a link at its name, and must be the event the row names.
  const std::filesystem::path ledgerFolder = std::filesystem::path(used).parent_path();
  // The row's file is relative to the ledger's folder: with the ledger at s/livro.csv and the file
  // 01/a.xml this gives s/01/a.xml.
  const std::string original =
      ((ledgerFolder.empty() ? std::filesystem::path(".") : ledgerFolder) / row->file).string();
  const Result<std::string> text =
      ReadPlainFile(AT_FDCWD, original, core::TXMLDocument::kMaxFileBytes, false);
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    if (!text) throw Error(text.Why());
    doc = core::TXMLDocument::LoadFromMemory(*text);
  } catch (const Error& e) {
    return Refused("efin excluir: o arquivo do evento, " + original + ": " + e.what(), 2);
  }
  xmlNodePtr root = doc->RootElement();
  xmlNodePtr event = xmlFirstElementChild(root);
  if (std::string differs = WhatDiffers("excluir", original, *text, event, *row); !differs.empty())
    return Refused(differs);
  const auto named = layouts::ParseNamespace(root->ns != nullptr ? C(root->ns->href) : "");
  // The exclusion takes the version of the event it excludes when evtExclusao has an edition of
  // that version, and otherwise the usual edition.
  const layouts::Edition* edition =
      named ? layouts::FindEdition("evtExclusao", named->version) : nullptr;
  if (edition == nullptr) edition = layouts::UsualEdition("evtExclusao");
  Correction c;
  c.doc = std::make_unique<core::TXMLDocument>(layouts::kRootElement, edition->Namespace());
  c.doc->SetEncoding("UTF-8");
  xmlNodePtr exclusion =
      xmlAddChild(c.doc->RootElement(), core::NewElement(c.doc->RootElement(), edition->event));
  const core::LayoutRule& rule = *layouts::Description(*edition).Child(edition->event);
  const std::string newId = FreshId(ledger, folder, edition->fileSuffix, now);
  // The header values and the declarant come from the excluded event, which WhatDiffers has just
  // matched to the row; the id is new and the receipt is the ledger's.
  layouts::WriteValues(exclusion, rule,
                       {{"@id", newId},
                        {"ideEvento/tpAmb", core::FindTextAtPath(event, "ideEvento/tpAmb")},
                        {"ideEvento/aplicEmi", core::FindTextAtPath(event, "ideEvento/aplicEmi")},
                        {"ideEvento/verAplic", core::FindTextAtPath(event, "ideEvento/verAplic")},
                        {"ideDeclarante/cnpjDeclarante",
                         core::FindTextAtPath(event, "ideDeclarante/cnpjDeclarante")},
                        {"infoExclusao/nrReciboEvento", row->receipt}});
  c.name = newId + std::string(edition->fileSuffix);
  return c;
}

// Findings of any other severity are dropped, so they do not stop a file from being written.
std::vector<std::string> ErrorsOf(const core::TXMLDocument& doc) {
  std::vector<std::string> out;
  for (const validation::Finding& f : validation::ValidateDocument(doc.Doc()))
    if (f.severity == validation::Severity::kError) out.push_back(f.path + ": " + f.message);
  return out;
}

SavedCorrection SaveCorrection(Correction& made, const std::string& folder) {
  SavedCorrection saved;
  if (!made.why.empty()) {
    saved.why = made.why;
    saved.exitCode = made.exitCode;
    return saved;
  }
  // The path is filled in before validation, so a caller finds it set even when nothing was
  // written; exitCode 0 is the sign that the file was saved.
  saved.path = (std::filesystem::path(folder.empty() ? "." : folder) / made.name).string();
  saved.errors = ErrorsOf(*made.doc);
  if (!saved.errors.empty()) {
    saved.exitCode = 1;
    return saved;
  }
  try {
    made.doc->SaveToFile(core::FileTarget::New(saved.path));
  } catch (const Error& e) {
    saved.why = e.what();
    saved.exitCode = 1;
  }
  return saved;
}

}  // namespace efin::filing
