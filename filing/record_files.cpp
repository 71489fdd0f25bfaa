/*
 * Builds a record's XML document, signs it when there is a signer and stages its file, leaving the
 * placing to the caller. MakeRecordFile does this for one record and turns a std::exception into
 * an entry of that record's outcome, so one bad record does not stop the rest. When its name is
 * already taken, DiffersFrom decides whether the file there is the same record. RunIds::Claim
 * reads the finished outcome, so it comes after MakeRecordFile, in the records' order.
 */
#include "record_files.h"

#include "form_file.h"
#include "path_rows.h"
#include "plain_file.h"
#include "printable.h"
#include "xml_chars.h"
#include "xml_node.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

namespace efin::filing {

using core::xmlchars::C;

// Rules taken from the overlay are worked out once and kept by the address of each LayoutRule. The
// function returned shares that map, and must be given the description's own children: a copy has
// another address and would get the fallback rule.
Cleaning EditionCleaning(const layouts::Edition& edition) {
  const core::LayoutRule& eventRule = layouts::Description(edition).children.front();
  auto original = std::make_shared<std::map<const core::LayoutRule*, CleaningRule>>();
  const layouts::Overlay& overlay = layouts::OverlayOf(edition);
  if (overlay.originalLength > 0) {
    const std::function<void(const core::LayoutRule&, const std::string&)> walk =
        [&](const core::LayoutRule& group, const std::string& at) {
          for (const core::LayoutRule& c : group.children) {
            if (c.signature) continue;
            // The event's own name is left out: tpAmb inside ideEvento gives "ideEvento/tpAmb".
            const std::string path = at.empty() ? c.name : at + "/" + c.name;
            if (c.type == core::ValueType::kGroup)
              walk(c, path);
            else
              (*original)[&c] = [&] {
                const auto [letter, length] = layouts::OriginalCleaning(overlay, path);
                return CleaningRule{letter, length};
              }();
          }
        };
    walk(eventRule, "");
  }
  return [original](const core::LayoutRule& child) {
    if (const auto it = original->find(&child); it != original->end()) return it->second;
    return CleaningOf(child, child.IsNumber() ? 'N' : 'C', DescribedMaxLength(child));
  };
}

std::string DiffersFrom(const std::string& existing, const core::TXMLDocument& made,
                        bool signedWanted) {
  std::unique_ptr<core::TXMLDocument> there;
  try {
    there = core::TXMLDocument::LoadFromMemory(existing);
  } catch (const Error& e) {
    return std::string("não é um XML legível (") + e.what() + ")";
  }
  xmlNodePtr a = there->RootElement(), b = made.RootElement();
  auto ns = [](xmlNodePtr e) {
    return e != nullptr && e->ns != nullptr && e->ns->href != nullptr ? std::string(C(e->ns->href))
                                                                      : std::string();
  };
  xmlNodePtr ea = a != nullptr ? xmlFirstElementChild(a) : nullptr;
  xmlNodePtr eb = xmlFirstElementChild(b);
  if (ea == nullptr || !core::NameIs(ea->name, C(eb->name)))
    return "é de outro evento" +
           (ea != nullptr ? " (" + core::Printable(C(ea->name)) + ")" : std::string());
  if (ns(a) != ns(b)) {
    const layouts::Edition* other = layouts::EditionOf(ns(a));
    return "é de outro leiaute (" +
           (other != nullptr ? std::string(other->version) : core::Printable(ns(a))) + ")";
  }
  // Must come before RemoveSignature below, which changes the document being verified.
  const signing::Verification v = signing::VerifyDocument(there->Doc());
  if (v.status == signing::Status::kInvalid)
    return "tem uma assinatura que não confere (" + v.why + ")";
  if (v.status == signing::Status::kUnsigned && signedWanted) return "não está assinado";
  // The contents compared as written, the signature aside: both read the same way.
  signing::RemoveSignature(there->Doc());
  std::unique_ptr<core::TXMLDocument> ours;
  try {
    // Written out and parsed again so that both sides come through the same loader, which also
    // leaves `made` untouched.
    ours = core::TXMLDocument::LoadFromMemory(made.SaveToString());
  } catch (const Error& e) {
    return e.what();
  }
  // Blank text between elements is layout, whether the file was read keeping it or not.
  const std::function<void(xmlNodePtr)> unblank = [&unblank](xmlNodePtr e) {
    for (xmlNodePtr c = e->children, next = nullptr; c != nullptr; c = next) {
      next = c->next;
      // Blank text that is an element's whole content is a value and stays, so an element holding
      // one space still differs from an empty one. `next` was taken first because the node is
      // freed here.
      if (c->type == XML_TEXT_NODE && xmlIsBlankNode(c) && (c->prev != nullptr || c->next != nullptr)) {
        xmlUnlinkNode(c);
        core::TXMLDocument::FreeSubtree(c);
      } else if (c->type == XML_ELEMENT_NODE) {
        unblank(c);
      }
    }
  };
  auto dump = [&unblank](xmlNodePtr e) {
    unblank(e);
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, e->doc, e, 0, 0);
    std::string out(C(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return out;
  };
  if (dump(xmlFirstElementChild(there->RootElement())) != dump(xmlFirstElementChild(ours->RootElement())))
    return "tem outro conteúdo com o mesmo id";
  return "";
}

void MakeRecordFile(const RecordFolder& folder, RecordFile& job, signing::Signer* signer) {
  Outcome& o = job.outcome;
  try {
    const std::unique_ptr<core::TXMLDocument> made = RecordDocument(
        *folder.edition, job.record.object, job.record.id, job.madeId, folder.cleaning, o);
    core::TXMLDocument& doc = *made;
    if (o.errors.empty()) {
      const std::string name = job.record.id + std::string(folder.edition->fileSuffix);
      job.file = folder.name + "/" + name;
      // Whatever sits at the name is never followed nor replaced: with skipExisting it is left
      // when it is this very record, and is an error otherwise.
      struct stat there {};
      // The name itself is looked at, so even a link that leads nowhere counts as taken.
      if (!folder.startedEmpty &&
          fstatat(folder.fd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!folder.skipExisting)
          throw Error("o arquivo '" + job.file + "' já existe (use --pular-existentes para retomar)");
        const Result<std::string> text =
            ReadPlainFile(folder.fd, name, core::TXMLDocument::kMaxFileBytes, false);
        const std::string why = text ? DiffersFrom(*text, doc, signer != nullptr) : text.Why();
        if (!why.empty()) throw Error("'" + job.file + "' já existe e não é este registro: " + why);
        // `written` stays false on this path, since nothing is staged.
        job.skipped = true;
        job.record.object = Json();
        return;
      }
      // Signed after the check above, so a record already there costs no signature, and before
      // staging, so that the signature is in the bytes written.
      if (signer != nullptr) signer->Sign(doc.Doc());
      // Put in place with the others of its window, after one flush for them all.
      job.staged = std::make_unique<core::StagedFile>(doc.StageToFile(
          folder.startedEmpty ? core::FileTarget::NewFree(folder.fd, name, job.file)
                              : core::FileTarget::New(folder.fd, name, job.file)));
    }
  } catch (const std::exception& e) {
    o.errors.push_back(e.what());
  }
  // True means staged without errors, not yet in place.
  job.written = o.errors.empty();
  job.record.object = Json();  // its memory goes as soon as it is made
}

std::string RunIds::Claim(const RecordFile& job) {
  const std::string& id = job.record.id;
  // A record that failed takes no id, so a later good one may still have it.
  if (!job.outcome.errors.empty() || id.empty()) return "";
  // Zero-filled, so that a shorter id has the same padding each time and equal ids give equal
  // keys.
  Id key{};
  std::copy_n(id.begin(), std::min(id.size(), key.size()), key.begin());
  const auto [at, first] = ids_.emplace(key, job.record.line);
  if (first) return "";
  return "id: '" + id + "' repete o do registro " + data_ + ":" + std::to_string(at->second) +
         (job.madeId ? " (o mesmo conteúdo)" : "");
}

}  // namespace efin::filing
