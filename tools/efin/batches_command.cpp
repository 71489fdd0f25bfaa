#include "batches_command.h"

#include "batch.h"
#include "editions.h"
#include "efinanceira.h"
#include "file_target.h"
#include "ledger.h"
#include "semester_files.h"
#include "ordered_work.h"
#include "plain_file.h"
#include "printable.h"
#include "signing.h"
#include "validator.h"
#include "xml_node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace efin::tools {

using namespace filing;
namespace {

// The two batch layouts a filer sends events in, as their descriptions (layouts/lotes/) give
// them: whole signed event documents under `evento`, whose id is the event's, as many per batch
// as the description's `evento` allows, wrapped in `eventos` beside the declarant's CNPJ where
// the layout has one.
struct BatchLayout {
  std::string name;     // envioLoteEventosAssincrono
  std::string version;  // v1_0_0
  std::string group;    // loteEventosAssincrono
  std::size_t limit;    // events per batch
  bool declarant;       // whether the batch says its declarant's CNPJ (and wraps them in eventos)
  std::string ns;
  const std::string& Namespace() const { return ns; }
};

BatchLayout Described(std::string_view name, std::string_view version) {
  const layouts::Envelope* envelope = layouts::FindEnvelope(name, version);
  if (envelope == nullptr) throw std::logic_error("no envelope " + std::string(name));
  const core::LayoutRule& group = layouts::Description(*envelope).children.front();
  const core::LayoutRule* events = group.Child("eventos");
  const core::LayoutRule* evento = (events != nullptr ? events : &group)->Child("evento");
  if (evento == nullptr || evento->max < 1)
    throw std::logic_error("the envelope " + std::string(name) + " holds no evento");
  return {std::string(name), std::string(version), group.name,
          static_cast<std::size_t>(evento->max), group.Child("cnpjDeclarante") != nullptr,
          envelope->Namespace()};
}
const BatchLayout& Asynchronous() {
  static const BatchLayout layout = Described("envioLoteEventosAssincrono", "v1_0_0");
  return layout;
}
const BatchLayout& Synchronous() {
  static const BatchLayout layout = Described("envioLoteEventos", "v1_2_0");
  return layout;
}

const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}

// Whether `event` (a name from a file or the ledger) takes `place` in a semester.
bool TakesPlace(std::string_view event, layouts::SemesterPlace place) {
  const layouts::Edition* edition = layouts::UsualEdition(event);
  return edition != nullptr && edition->place == place;
}

std::string ReadPlain(const std::string& path, std::string& why) {
  return filing::ReadPlainFile(AT_FDCWD, path, core::TXMLDocument::kMaxFileBytes, why);
}

// The text of the document's root element, as it stands in the file: after the XML declaration
// (and a BOM), up to the end of the root. "" when something else stands outside the root.
std::string_view RootText(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.substr(0, 5) == "<?xml") {
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) return {};
    text.remove_prefix(end + 2);
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos || text[first] != '<' || text[last] != '>') return {};
  text = text.substr(first, last + 1 - first);
  if (text.substr(0, 2) == "<!" || text.substr(0, 2) == "<?") return {};
  return text;
}

// What a batch needs of one signed event file.
struct Packed {
  std::string file, event, id, declarant, month;
  std::string period;    // as the ledger keeps it: anoMesCaixa, or "dtInicio/dtFim"
  std::string semester;  // "2026-1", "2026-2"; "" for the registrations, "~" for exclusions
  std::string signer, signerCnpj;  // the holder of its signature
  std::array<char, 64> digest{};  // the SHA-256 of the file as verified, in hex
  std::string_view Digest() const { return {digest.data(), digest.size()}; }
  int rank = 0;
  std::uint64_t size = 0;  // of the document's root element as it goes into a batch
  std::string skip;  // why a file read is no event to pack (a batch or a return in the folder)
};


// The run's events, written to an unnamed temporary file as they are examined: a semester of
// 100,000 files is ordered only once all are read, and memory keeps only what orders them and
// finds a repeated id (a few dozen bytes each).
class PackedStore {
 public:
  PackedStore() : file_(std::tmpfile()) {
    if (file_ == nullptr) throw Error(std::string("arquivo temporário: ") + std::strerror(errno));
  }
  ~PackedStore() { std::fclose(file_); }
  PackedStore(const PackedStore&) = delete;
  PackedStore& operator=(const PackedStore&) = delete;

  std::size_t size() const { return places_.size(); }

  // Keeps `p` (its order is its place); false when the temporary file cannot take it.
  bool Add(const Packed& p) {
    std::string record;
    for (const std::string* field :
         {&p.file, &p.event, &p.id, &p.declarant, &p.month, &p.period, &p.semester, &p.signer,
          &p.signerCnpj})
      record.append(*field).push_back('\0');
    record.append(p.Digest());
    if (filing::WriteAll(fileno(file_), record) != 0) {
      failure_ = std::strerror(errno);
      return false;
    }
    const auto [declarant, fresh] = declarantIndex_.emplace(p.declarant, declarants_.size());
    if (fresh) declarants_.push_back(p.declarant);
    Key key{static_cast<std::uint32_t>(declarant->second), p.rank, {}, {}, p.size};
    std::copy_n(p.month.begin(), std::min(p.month.size(), key.month.size()), key.month.begin());
    std::copy_n(p.semester.begin(), std::min(p.semester.size(), key.semester.size()),
                key.semester.begin());
    keys_.push_back(key);
    places_.push_back({end_, static_cast<std::uint32_t>(record.size())});
    end_ += record.size();
    ids_.emplace(std::hash<std::string>()(p.id), static_cast<std::uint32_t>(places_.size() - 1));
    return true;
  }

  Packed Get(std::size_t index) const {
    const Place& at = places_[index];
    std::string record(at.size, '\0');
    if (pread(fileno(file_), record.data(), record.size(), static_cast<off_t>(at.offset)) !=
        static_cast<ssize_t>(record.size()))
      throw Error(std::string("arquivo temporário: ") + std::strerror(errno));
    Packed p;
    std::size_t from = 0;
    for (std::string* field : {&p.file, &p.event, &p.id, &p.declarant, &p.month, &p.period,
                               &p.semester, &p.signer, &p.signerCnpj}) {
      const std::size_t end = record.find('\0', from);
      field->assign(record, from, end - from);
      from = end + 1;
    }
    std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(from), p.digest.size(), p.digest.begin());
    p.rank = keys_[index].rank;
    p.size = keys_[index].size;
    return p;
  }

  // The place of the event with `id`, if one was kept.
  std::optional<std::size_t> FindId(const std::string& id) const {
    const auto [from, to] = ids_.equal_range(std::hash<std::string>()(id));
    for (auto it = from; it != to; ++it)
      if (Get(it->second).id == id) return it->second;
    return std::nullopt;
  }

  const std::string& Declarant(std::size_t index) const { return declarants_[keys_[index].declarant]; }
  std::size_t Declarants() const { return declarants_.size(); }
  // Orders two events of one declarant as the authority processes them: semester by semester
  // (registrations before, exclusions after), then by kind and month, the list's order last.
  bool Before(std::size_t a, std::size_t b) const {
    if (const int semester = std::memcmp(keys_[a].semester.data(), keys_[b].semester.data(),
                                         keys_[a].semester.size());
        semester != 0)
      return semester < 0;
    if (keys_[a].rank != keys_[b].rank) return keys_[a].rank < keys_[b].rank;
    const int month = std::memcmp(keys_[a].month.data(), keys_[b].month.data(), keys_[a].month.size());
    return month != 0 ? month < 0 : a < b;
  }
  std::uint32_t DeclarantIndex(std::size_t index) const { return keys_[index].declarant; }
  // Why the last Add failed.
  const std::string& Failure() const { return failure_; }

 private:
  struct Key {
    std::uint32_t declarant;
    int rank;
    std::array<char, 8> month;     // anoMesCaixa ("" for events without one)
    std::array<char, 8> semester;  // Packed::semester
    std::uint64_t size;
  };
  struct Place {
    std::uint64_t offset;
    std::uint32_t size;
  };
  std::FILE* file_;
  std::uint64_t end_ = 0;
  std::vector<Key> keys_;
  std::vector<Place> places_;
  std::unordered_multimap<std::size_t, std::uint32_t> ids_;  // the id's hash -> its place
  std::vector<std::string> declarants_;
  std::map<std::string, std::size_t> declarantIndex_;
  std::string failure_;
};

// Reads, verifies and validates one file: what the batch needs of it, or why it cannot go.
Packed Examine(const std::string& file, std::string& why) {
  Packed p;
  p.file = file;
  const std::string text = ReadPlain(file, why);
  if (!why.empty()) return p;
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    doc = core::TXMLDocument::LoadFromMemory(text);
  } catch (const Error& e) {
    why = std::string("não é um documento XML bem formado: ") + e.what();
    return p;
  }
  xmlDocPtr d = doc->Doc();
  for (xmlNodePtr n = d->children; n != nullptr; n = n->next)
    if (n->type != XML_ELEMENT_NODE) {
      why = "tem comentários ou instruções fora de eFinanceira; o lote leva o documento inteiro";
      return p;
    }
  if (d->encoding != nullptr && strcasecmp(C(d->encoding), "UTF-8") != 0) {
    why = std::string("está em ") + C(d->encoding) +
          "; o lote é UTF-8 (salve o evento em UTF-8 e assine de novo)";
    return p;
  }
  if (RootText(text).empty()) {
    why = "tem algo fora de eFinanceira; o lote leva o documento inteiro";
    return p;
  }
  // A batch or a return kept in the semester's folder is no event to pack.
  if (const auto named = layouts::ParseNamespace(
          xmlDocGetRootElement(d)->ns != nullptr ? C(xmlDocGetRootElement(d)->ns->href) : "");
      named && layouts::FindEnvelope(named->event, named->version) != nullptr) {
    p.skip = "é um " + named->event + ", não um evento; não empacotado";
    return p;
  }
  const signing::Verification v = signing::VerifyDocument(d);
  if (v.status != signing::Status::kValid) {
    why = v.status == signing::Status::kUnsigned ? "não está assinado (assine com efin sign)"
                                                 : "assinatura inválida: " + v.why;
    return p;
  }
  int errors = 0;
  std::string first;
  for (const validation::Finding& f : validation::ValidateDocument(d))
    if (f.severity == validation::Severity::kError && errors++ == 0)
      first = f.path + (f.missing.empty() ? "" : "/" + f.missing) + ": " + f.message;
  if (errors > 0) {
    why = "inválido (" + std::to_string(errors) + " erro(s); o primeiro: " + first +
          "; veja efin validate)";
    return p;
  }
  xmlNodePtr event = xmlFirstElementChild(xmlDocGetRootElement(d));
  p.event = C(event->name);
  xmlChar* id = xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id"));
  p.id = id != nullptr ? C(id) : "";
  xmlFree(id);
  p.declarant = core::FindTextAtPath(event, "ideDeclarante/cnpjDeclarante");
  if (p.declarant.empty()) {
    why = "não diz o CNPJ do declarante (ideDeclarante/cnpjDeclarante)";
    return p;
  }
  // It names the batch files: letters and digits only, whatever the validation let through.
  if (p.declarant.size() > 14 ||
      p.declarant.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
    why = "o CNPJ do declarante ('" + p.declarant + "') não é um CNPJ";
    return p;
  }
  // Its place and period in the semester, as its edition's line says them.
  const layouts::Edition* edition =
      layouts::EditionOf(xmlDocGetRootElement(d)->ns != nullptr
                             ? C(xmlDocGetRootElement(d)->ns->href)
                             : "");
  p.rank = edition != nullptr ? static_cast<int>(edition->place)
                              : static_cast<int>(layouts::SemesterPlace::k_avulso);
  p.signer = v.certificate.subject;
  p.signerCnpj = v.certificate.cnpj;
  p.size = RootText(text).size();
  if (edition != nullptr) p.period = layouts::PeriodOf(*edition, event);
  if (p.period.size() == 6) p.month = p.period;  // a month's movement: ordered by its month
  p.semester = layouts::SemesterOfPeriod(p.period);
  if (p.semester.empty() && p.rank >= static_cast<int>(layouts::SemesterPlace::k_avulso))
    p.semester = "~";  // after every semester
  const std::string digest = signing::Sha256Hex(text);
  std::copy_n(digest.begin(), std::min(digest.size(), p.digest.size()), p.digest.begin());
  return p;
}

// The batch file of `events` (in order), each file read again and checked to be the one
// verified; `why` says what changed.
std::string BatchText(const BatchLayout& layout, const std::string& declarant,
                      const PackedStore& store, const std::vector<std::uint32_t>& events,
                      std::string& why) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<eFinanceira xmlns=\"" +
                    layout.Namespace() + "\"><" + layout.group + ">";
  // Nothing but the batch's default namespace is declared above the events: each event's root
  // declares its own, so what was signed canonicalizes the same inside the batch.
  if (layout.declarant) out += "<cnpjDeclarante>" + declarant + "</cnpjDeclarante><eventos>";
  for (const std::uint32_t index : events) {
    Packed held;
    try {
      held = store.Get(index);
    } catch (const Error& e) {
      why = e.what();
      return "";
    }
    const Packed* p = &held;
    const std::string text = ReadPlain(p->file, why);
    if (!why.empty()) {
      why = core::Printable(p->file) + " " + why;
      return "";
    }
    if (signing::Sha256Hex(text) != p->Digest()) {
      why = core::Printable(p->file) + " mudou depois de verificado; rode efin lote de novo";
      return "";
    }
    out += "<evento id=\"" + p->id + "\">";
    out += RootText(text);
    out += "</evento>";
  }
  if (layout.declarant) out += "</eventos>";
  out += "</" + std::string(layout.group) + "></eFinanceira>\n";
  return out;
}

// Opens `folder` (made when missing) for files made relative to it; -1 having said why.
int OpenFolder(const std::string& folder) {
  std::error_code made;
  if (!std::filesystem::exists(folder, made)) std::filesystem::create_directories(folder, made);
  const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    std::fprintf(stderr, "efin lote: a pasta '%s' não pode ser aberta: %s\n",
                 core::Printable(folder).c_str(), core::SystemError(errno).c_str());
  return fd;
}

struct FolderCloser {
  int fd;
  ~FolderCloser() {
    if (fd >= 0) close(fd);
  }
};

// efin lote --extrair LOTE PASTA: each event document of the batch as a file of its own, named
// by its id and event as the editors name them; nothing is replaced.
int Extract(const std::string& batchFile, const std::string& folder) {
  std::unique_ptr<core::TXMLDocument> doc;
  try {
    doc = core::TXMLDocument::LoadFromFile(batchFile, core::TXMLDocument::kMaxFileBytes * 16,
                                           core::TXMLDocument::BlankText::kKeep);
  } catch (const Error& e) {
    std::fprintf(stderr, "%s: erro: %s\n", core::Printable(batchFile).c_str(),
                 core::Printable(e.what()).c_str());
    return 2;
  }
  xmlNodePtr root = doc->RootElement();
  const std::string ns = root->ns != nullptr ? C(root->ns->href) : "";
  const BatchLayout* layout = nullptr;
  for (const BatchLayout* l : {&Asynchronous(), &Synchronous()})
    if (ns == l->Namespace()) layout = l;
  xmlNodePtr group = xmlFirstElementChild(root);
  if (layout == nullptr || group == nullptr || !core::NameIs(group->name, layout->group)) {
    std::fprintf(stderr,
                 "%s: erro: não é um lote envioLoteEventos nem envioLoteEventosAssincrono ('%s')\n",
                 core::Printable(batchFile).c_str(), core::Printable(ns).c_str());
    return 2;
  }
  // Read only as its layout has it: what breaks it is named, and nothing is taken out.
  int broken = 0;
  for (const validation::Finding& f : validation::CheckAgainstDescription(
           doc->Doc(), layouts::Description(*layouts::FindEnvelope(layout->name, layout->version)),
           layout->Namespace())) {
    if (f.severity != validation::Severity::kError) continue;
    if (++broken <= 5)
      std::fprintf(stderr, "%s: erro: %s: %s\n", core::Printable(batchFile).c_str(),
                   core::Printable(f.path).c_str(), core::Printable(f.message).c_str());
  }
  if (broken > 0) {
    std::fprintf(stderr, "%s: erro: o lote não segue o leiaute %s %s (%d erro(s)); nada extraído\n",
                 core::Printable(batchFile).c_str(), layout->name.c_str(), layout->version.c_str(),
                 broken);
    return 2;
  }
  xmlNodePtr events = group;
  if (layout->declarant) {
    events = xmlFirstElementChild(group);
    while (events != nullptr && !core::NameIs(events->name, "eventos"))
      events = xmlNextElementSibling(events);
    if (events == nullptr) {
      std::fprintf(stderr, "%s: erro: o lote não tem eventos\n",
                   core::Printable(batchFile).c_str());
      return 2;
    }
  }
  // The ids of a batch are xs:IDs, one each: a batch that repeats one breaks its layout, and
  // nothing of it is taken out.
  {
    std::map<std::string, int> seen;
    for (xmlNodePtr e = xmlFirstElementChild(events); e != nullptr; e = xmlNextElementSibling(e)) {
      if (!core::NameIs(e->name, "evento")) continue;
      xmlChar* idText = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"));
      ++seen[idText != nullptr ? C(idText) : ""];
      xmlFree(idText);
    }
    int repeated = 0;
    for (const auto& [id, count] : seen)
      if (count > 1 && ++repeated <= 5)
        std::fprintf(stderr, "%s: erro: o id '%s' aparece em %d elementos evento\n",
                     core::Printable(batchFile).c_str(), core::Printable(id).c_str(), count);
    if (repeated > 0) {
      std::fprintf(stderr,
                   "%s: erro: o lote não segue o leiaute %s %s (ids repetidos); nada extraído\n",
                   core::Printable(batchFile).c_str(), layout->name.c_str(),
                   layout->version.c_str());
      return 2;
    }
  }
  const int folderFd = OpenFolder(folder);
  if (folderFd < 0) return 2;
  const FolderCloser closer{folderFd};
  int written = 0, failed = 0, unverified = 0;
  std::set<std::string> names;
  for (xmlNodePtr e = xmlFirstElementChild(events); e != nullptr; e = xmlNextElementSibling(e)) {
    if (!core::NameIs(e->name, "evento")) continue;
    xmlChar* idText = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"));
    const std::string id = idText != nullptr ? C(idText) : "";
    xmlFree(idText);
    xmlNodePtr inner = xmlFirstElementChild(e);
    const std::string where = core::Printable(batchFile) + ": evento '" + core::Printable(id) + "'";
    if (inner == nullptr || !core::IsEventId(id) ||
        !core::NameIs(inner->name, core::kRootElement)) {
      std::fprintf(stderr,
                   "%s: erro: não contém um documento eFinanceira de evento com id válido\n",
                   where.c_str());
      ++failed;
      continue;
    }
    xmlNodePtr event = xmlFirstElementChild(inner);
    // The wrapper's id is the event's own: another is a batch put together wrongly.
    xmlChar* ownId =
        event != nullptr ? xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id")) : nullptr;
    const std::string eventId = ownId != nullptr ? C(ownId) : "";
    xmlFree(ownId);
    if (eventId != id) {
      std::fprintf(stderr, "%s: erro: o id do evento é '%s', não o do elemento evento; não extraído\n",
                   where.c_str(), core::Printable(eventId).c_str());
      ++failed;
      continue;
    }
    // Only a known event's name goes into a file name; anything else the batch says is not.
    const std::string eventName = event != nullptr ? C(event->name) : "";
    const std::string name =
        id + "-" +
        (layouts::UsualEdition(eventName) != nullptr ? eventName : std::string("evento")) + ".xml";
    if (!names.insert(name).second) {
      std::fprintf(stderr, "%s: erro: o id se repete no lote\n", where.c_str());
      ++failed;
      continue;
    }
    // The event document alone: its root declares its own namespace, so its canonical form,
    // and so its signature, are what they were inside the batch.
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc->Doc(), inner, 0, 0);
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                             std::string(C(xmlBufferContent(buffer))) + "\n";
    xmlBufferFree(buffer);
    struct stat there {};
    if (fstatat(folderFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
      std::fprintf(stderr, "%s: erro: %s já existe na pasta; nada foi substituído\n", where.c_str(),
                   core::Printable(name).c_str());
      ++failed;
      continue;
    }
    try {
      core::FileTarget::New(folderFd, name, folder + "/" + name).Replace([&](int fd) {
        return WriteAll(fd, text);
      });
      std::printf("%s/%s\n", core::Printable(folder).c_str(), core::Printable(name).c_str());
      ++written;
      // Taken out as it stands, and said when its signature no longer holds where it stood.
      const signing::Verification v = signing::VerifyEventAt(doc->Doc(), inner);
      if (v.status != signing::Status::kValid) {
        ++unverified;
        std::fprintf(stderr, "%s: erro: extraído, mas %s\n", where.c_str(),
                     v.status == signing::Status::kUnsigned
                         ? "não está assinado"
                         : core::Printable("a assinatura não confere: " + v.why).c_str());
      }
    } catch (const Error& err) {
      std::fprintf(stderr, "%s: erro: %s\n", where.c_str(), core::Printable(err.what()).c_str());
      ++failed;
    }
  }
  std::printf("%d evento(s) extraído(s)%s, %d com erro\n", written,
              unverified > 0 ? (" (" + std::to_string(unverified) + " com assinatura que não confere)").c_str() : "",
              failed);
  return failed > 0 || unverified > 0 ? 1 : written > 0 ? 0 : 1;
}

}  // namespace

namespace {
// The batch layout of `doc` and the element holding its `evento`s; null when it is no batch.
const BatchLayout* LayoutOf(xmlDocPtr doc, xmlNodePtr& events) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  const std::string ns = root != nullptr && root->ns != nullptr ? C(root->ns->href) : "";
  for (const BatchLayout* l : {&Asynchronous(), &Synchronous()}) {
    if (ns != l->Namespace()) continue;
    xmlNodePtr group = xmlFirstElementChild(root);
    if (group == nullptr || !core::NameIs(group->name, l->group)) return nullptr;
    events = group;
    if (l->declarant) {
      events = xmlFirstElementChild(group);
      while (events != nullptr && !core::NameIs(events->name, "eventos"))
        events = xmlNextElementSibling(events);
    }
    return events != nullptr ? l : nullptr;
  }
  return nullptr;
}
}  // namespace

bool IsBatch(xmlDocPtr doc) {
  xmlNodePtr events = nullptr;
  return LayoutOf(doc, events) != nullptr;
}

std::string VerifyBatch(xmlDocPtr doc, const std::string& file, bool& failed) {
  xmlNodePtr events = nullptr;
  const BatchLayout* layout = LayoutOf(doc, events);
  std::string out;
  int count = 0, valid = 0;
  for (xmlNodePtr e = xmlFirstElementChild(events); e != nullptr; e = xmlNextElementSibling(e)) {
    if (!core::NameIs(e->name, "evento")) continue;
    ++count;
    xmlChar* idText = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"));
    const std::string id = idText != nullptr ? C(idText) : "";
    xmlFree(idText);
    xmlNodePtr inner = xmlFirstElementChild(e);
    std::string line = file + ": evento '" + id + "': ";
    const signing::Verification v =
        inner != nullptr ? signing::VerifyEventAt(doc, inner) : signing::Verification{};
    xmlNodePtr event = inner != nullptr ? xmlFirstElementChild(inner) : nullptr;
    xmlChar* eventId =
        event != nullptr ? xmlGetNoNsProp(event, reinterpret_cast<const xmlChar*>("id")) : nullptr;
    const bool sameId = eventId != nullptr && id == C(eventId);
    xmlFree(eventId);
    if (v.status == signing::Status::kValid && sameId) {
      ++valid;
      line += "válida, certificado de " + v.certificate.subject;
    } else {
      failed = true;
      line += v.status == signing::Status::kUnsigned ? "não assinado"
              : v.status == signing::Status::kInvalid
                  ? "inválida: " + v.why
                  : "válida, mas o id do evento não é o do elemento evento";
    }
    out += core::Printable(line) + "\n";
  }
  if (count == 0) failed = true;
  out += core::Printable(file) + ": lote " + layout->name + " " + layout->version + " com " +
         std::to_string(count) + " evento(s), " + std::to_string(valid) +
         " com assinatura válida onde está no lote\n";
  return out;
}


const CommandSpec kBatchCommand{
    "lote",
    "ARQUIVO...",
    "junta eventos assinados (arquivos, ou as pastas do semestre) em lotes para a Receita:\n"
    "cada arquivo é verificado e validado antes, e o assinante conferido contra o declarante\n"
    "e cada mês de movimento contra a abertura (um recusado e nenhum lote é gravado); vai\n"
    "inteiro, como foi assinado, num elemento evento com o seu id; um declarante e um\n"
    "semestre por lote, na ordem em que a Receita processa o semestre (cadastros, abertura,\n"
    "movimento mês a mês, exclusões por último), em tão poucos lotes quanto os limites e o\n"
    "tamanho que os leitores de lotes leem permitem. O fechamento vai num lote só dele, e só\n"
    "quando o livro diz aceitos a abertura e todo o movimento do semestre; até lá fica de\n"
    "fora, dito. Um evento já aceito fica de fora (mude-o com efin retificar). Um só livro\n"
    "de recibos por execução (recibos.csv na pasta comum dos eventos, ou --livro), com o\n"
    "histórico de cada envio; os lotes saem como lote-<CNPJ>-NNN.xml, numerados depois dos\n"
    "que o livro conhece. Com --extrair LOTE PASTA, devolve os eventos de um lote, um\n"
    "arquivo cada.",
    {{"sincrono", 0, nullptr,
      "lotes envioLoteEventos v1_2_0, de até 100 eventos (padrão: assíncronos, até 50)"},
     {"saida", 'o', "PASTA", "a pasta dos lotes (padrão: a atual)"},
     {"extrair", 0, nullptr, "tira os eventos do lote ARQUIVO para a pasta dada depois dele"},
     {"livro", 0, "ARQUIVO",
      "o livro de recibos do semestre (padrão: recibos.csv na pasta comum dos eventos)"},
     kJobsOption,
     kFilesFromOption}};

int RunBatchCommand(int argc, char** argv) {
  const auto parsed = Parse(kBatchCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->Has("extrair")) {
    if (parsed->operands.size() != 2) {
      std::fprintf(stderr, "Uso: efin lote --extrair LOTE PASTA\n");
      return 2;
    }
    return Extract(parsed->operands[0], parsed->operands[1]);
  }
  const BatchLayout& layout = parsed->Has("sincrono") ? Synchronous() : Asynchronous();
  const std::string folder = parsed->Has("saida") ? parsed->Value("saida") : ".";
  // A semester's folder is taken as efin conferir takes it: the .xml files below it.
  ParsedCommand given = *parsed;
  std::size_t leftOut = 0;
  namespace fs = std::filesystem;
  std::optional<fs::path> common;  // the folder every file is in (a folder named: that one)
  auto share = [&common](const fs::path& folder) {
    if (!common) {
      common = folder;
      return;
    }
    fs::path shared;
    for (auto a = common->begin(), b = folder.begin(); a != common->end() && b != folder.end() && *a == *b;
         ++a, ++b)
      shared /= *a;
    common = shared;
  };
  for (const std::string& operand : given.operands) {
    std::error_code error;
    const fs::path at = fs::absolute(fs::path(operand), error).lexically_normal();
    share(fs::is_directory(at, error) ? at : at.parent_path());
  }
  const bool fromOperands = common.has_value();
  if (!given.operands.empty()) {
    const filing::Listing listing = filing::FilesOf(given.operands);
    for (const auto& [path, why] : listing.notChecked) {
      ++leftOut;
      std::fprintf(stderr, "%s: não empacotado: %s\n", core::Printable(path).c_str(),
                   core::Printable(why).c_str());
    }
    given.operands = listing.files;
    if (given.operands.empty()) {
      std::fprintf(stderr, "efin lote: nenhum arquivo de evento encontrado\n");
      return 2;
    }
  }
  auto batch = BatchOf(given, kBatchCommand);
  if (!batch) return 2;

  // Every file verified and validated, on every core; what a batch needs of each kept.
  auto examine = [](const std::string& file) {
    FileOutcome o;
    std::string why;
    Packed p = Examine(file, why);
    if (!why.empty()) {
      o.failed = true;
      o.err = core::Printable(file) + ": recusado: " + core::Printable(why) + "\n";
    } else {
      o.kept = std::move(p);
    }
    return o;
  };
  const std::vector<std::function<FileOutcome(const std::string&)>> work(
      static_cast<std::size_t>(batch->jobs), examine);
  std::unique_ptr<PackedStore> stored;
  try {
    stored = std::make_unique<PackedStore>();
  } catch (const Error& e) {
    std::fprintf(stderr, "efin lote: %s\n", core::Printable(e.what()).c_str());
    return 2;
  }
  PackedStore& packed = *stored;
  int refused = 0;
  std::size_t read = 0, repeated = 0;
  bool spilled = true;
  auto refuse = [&](const std::string& file, const std::string& why) {
    ++refused;
    std::fprintf(stderr, "%s: recusado: %s\n", core::Printable(file).c_str(),
                 core::Printable(why).c_str());
  };
  const bool whole = RunBatch(*batch->source, work, [&](const std::string& file, FileOutcome& o) {
    ++read;
    if (o.failed) {
      ++refused;
      std::fputs(o.err.c_str(), stderr);
      return;
    }
    if (!o.kept.has_value()) {
      // Named twice (or through a link): said, and packed once.
      ++repeated;
      std::fputs(o.err.c_str(), stderr);
      return;
    }
    Packed p = std::any_cast<Packed>(std::move(o.kept));
    if (!p.skip.empty()) {
      ++leftOut;
      std::fprintf(stderr, "%s: não empacotado: %s\n", core::Printable(file).c_str(),
                   core::Printable(p.skip).c_str());
      return;
    }
    if (!fromOperands) {
      std::error_code error;
      share(fs::absolute(fs::path(file), error).lexically_normal().parent_path());
    }
    if (const auto first = packed.FindId(p.id)) {
      // The same event twice is packed once; another event with its id is no event to send.
      const Packed other = packed.Get(*first);
      if (other.Digest() == p.Digest()) {
        ++repeated;
        std::printf("%s: o mesmo evento que %s; vai uma vez só\n", core::Printable(file).c_str(),
                    core::Printable(other.file).c_str());
      } else {
        refuse(file, "o id " + p.id + " já é o de " + other.file + ", outro evento");
      }
      return;
    }
    spilled = spilled && packed.Add(p);
  });
  if (!spilled) {
    std::fprintf(stderr, "efin lote: o arquivo temporário não pôde ser escrito (%s); nenhum lote "
                 "foi gravado\n", packed.Failure().c_str());
    return 2;
  }
  if (!whole) {
    std::fputs("efin lote: interrompido; nenhum lote foi gravado\n", stderr);
    return StopOnSignal::ExitStatus();
  }
  if (batch->source->Broken()) return 2;

  // One ledger for the run: where --livro says, else in the folder all its files are in. It is
  // locked from before it is read until it is saved.
  const std::string ledgerPath =
      parsed->Has("livro") ? parsed->Value("livro")
                           : ((common && !common->empty() ? *common : fs::path(".")) / kLedgerName).string();
  const fs::path ledgerFolder =
      fs::absolute(fs::path(ledgerPath)).lexically_normal().parent_path();
  std::string why;
  auto lock = LedgerLock::Take(ledgerPath, why, [&] {
    std::fprintf(stderr, "efin lote: o livro '%s' está em uso por outro efin; esperando\n",
                 core::Printable(ledgerPath).c_str());
  });
  if (!lock) {
    std::fprintf(stderr, "efin lote: %s; nenhum lote foi gravado\n", core::Printable(why).c_str());
    return 2;
  }
  auto read_ = Ledger::Read(ledgerPath, why);
  if (!read_) {
    std::fprintf(stderr, "efin lote: %s; nenhum lote foi gravado\n", core::Printable(why).c_str());
    return 2;
  }
  Ledger& ledger = *read_;
  // Each event against the ledger and the semester's rules before anything is written.
  std::vector<char> out(packed.size(), 0);  // 1: left out (accepted), 2: held back (a closing)
  std::vector<std::string> relative(packed.size());
  std::size_t accepted = 0, held = 0;
  struct Opening {
    std::string from, to, id;
    bool accepted;
  };
  std::map<std::string, std::vector<Opening>> openings;  // by declarant
  for (const LedgerRow& row : ledger.Rows())
    if (TakesPlace(row.event, layouts::SemesterPlace::k_abertura) && row.period.size() == 21)
      openings[row.declarant].push_back(
          {row.period.substr(0, 10), row.period.substr(11), row.id, row.state == kAccepted});
  for (std::size_t k = 0; k < packed.size(); ++k) {
    const Packed p = packed.Get(k);
    if (TakesPlace(p.event, layouts::SemesterPlace::k_abertura) && p.period.size() == 21 &&
        ledger.Find(p.id) == nullptr)
      openings[p.declarant].push_back({p.period.substr(0, 10), p.period.substr(11), p.id, false});
  }
  std::set<std::string> ledgerOpenings;
  for (std::size_t k = 0; k < packed.size(); ++k) {
    const Packed p = packed.Get(k);
    const fs::path rel = fs::absolute(fs::path(p.file)).lexically_normal().lexically_relative(ledgerFolder);
    relative[k] = rel.generic_string();
    if (p.file.find_first_of("\r\n") != std::string::npos) {
      refuse(p.file, "o nome do arquivo tem uma quebra de linha, que o livro de recibos não guarda");
      continue;
    }
    if (rel.empty() || !IsLedgerPath(relative[k])) {
      refuse(p.file, "está fora da pasta do livro de recibos (" + ledgerFolder.string() +
                         "); use --livro numa pasta acima da dos eventos");
      continue;
    }
    if (p.size + 64 + 2 * p.id.size() > core::TXMLDocument::kMaxFileBytes - 512) {
      refuse(p.file, "não cabe em nenhum lote (" + std::to_string(p.size) +
                         " bytes; um lote tem no máximo " +
                         std::to_string(core::TXMLDocument::kMaxFileBytes >> 20) + " MiB)");
      continue;
    }
    if (const LedgerRow* row = ledger.Find(p.id)) {
      if (row->event != p.event || (!row->declarant.empty() && row->declarant != p.declarant)) {
        refuse(p.file, "o id " + p.id + " já é, no livro, o de outro evento (" + row->event + " " +
                           row->file + ")");
        continue;
      }
      if (row->state == kAccepted) {
        if (!row->digest.empty() && row->digest != p.Digest()) {
          refuse(p.file, "o id " + p.id + " já foi aceito pela Receita (recibo " + row->receipt +
                             ") com outro conteúdo; uma mudança vai como retificação (efin "
                             "retificar)");
          continue;
        }
        out[k] = 1;
        ++accepted;
        std::printf("%s: já aceito com o recibo %s; fica fora dos lotes (para mudá-lo, efin "
                    "retificar)\n",
                    core::Printable(p.file).c_str(), core::Printable(row->receipt).c_str());
        continue;
      }
    }
    // The semester's rules a batch cannot wait for: the signer is the declarant, and a month of
    // movement falls in a semester the declarant opened.
    if (!p.signerCnpj.empty() && p.signerCnpj.substr(0, 8) != p.declarant.substr(0, 8)) {
      refuse(p.file, "assinado com o certificado de " + p.signer + " (CNPJ " + p.signerCnpj +
                         "), que não é do declarante (CNPJ " + p.declarant + ")");
      continue;
    }
    if (TakesPlace(p.event, layouts::SemesterPlace::k_movimento) && p.month.size() == 6) {
      const auto it = openings.find(p.declarant);
      const std::string day = p.month.substr(0, 4) + "-" + p.month.substr(4, 2) + "-01";
      if (it != openings.end() &&
          std::none_of(it->second.begin(), it->second.end(), [&](const Opening& o) {
            return o.from <= day && day <= o.to;
          })) {
        refuse(p.file, "o mês " + p.month + " está fora do semestre de toda abertura do declarante (" +
                           it->second.front().from + " a " + it->second.front().to + ")");
        continue;
      }
    }
  }
  // A closing goes alone, once the opening and every movement of its semester have receipts
  // (the authority processes it after them): until the ledger says so it waits.
  for (std::size_t k = 0; k < packed.size() && refused == 0; ++k) {
    const Packed p = packed.Get(k);
    if (!TakesPlace(p.event, layouts::SemesterPlace::k_fechamento) || out[k] != 0) continue;
    std::string waitingFor;
    const auto it = openings.find(p.declarant);
    const bool opened =
        it != openings.end() && std::any_of(it->second.begin(), it->second.end(), [&](const Opening& o) {
          return o.accepted && layouts::SemesterOfPeriod(o.from) == p.semester;
        });
    if (!opened) waitingFor = "a abertura do semestre não tem recibo no livro";
    std::size_t movements = 0;
    for (std::size_t j = 0; j < packed.size(); ++j) {
      if (j == k || out[j] != 0) continue;
      const Packed m = packed.Get(j);
      if (m.declarant == p.declarant && m.semester == p.semester &&
          m.rank >= static_cast<int>(layouts::SemesterPlace::k_abertura) && m.rank < p.rank)
        ++movements;
    }
    for (const LedgerRow& row : ledger.Rows())
      if (row.declarant == p.declarant && TakesPlace(row.event, layouts::SemesterPlace::k_movimento) &&
          layouts::SemesterOfPeriod(row.period) == p.semester && row.state != kAccepted)
        ++movements;
    if (movements > 0)
      waitingFor += (waitingFor.empty() ? "" : "; ") + std::to_string(movements) +
                    " evento(s) do semestre ainda sem recibo (vão antes)";
    if (waitingFor.empty()) continue;
    out[k] = 2;
    ++held;
    std::printf("%s: o fechamento fica para depois: %s; empacote-o quando a Receita tiver aceitado "
                "o resto do semestre (efin recibos)\n",
                core::Printable(p.file).c_str(), core::Printable(waitingFor).c_str());
  }
  if (refused > 0) {
    std::fprintf(stderr,
                 "efin lote: %d arquivo(s) recusado(s); nenhum lote foi gravado (corrija-os "
                 "ou tire-os da lista)\n",
                 refused);
    return 1;
  }

  // One declarant and one semester per batch; each declarant's events in the order the
  // authority processes them; a closing alone; never past the size its readers read.
  std::map<std::string, std::vector<std::uint32_t>> byDeclarant;
  {
    std::vector<std::vector<std::uint32_t>> of(packed.Declarants());
    for (std::size_t k = 0; k < packed.size(); ++k)
      if (out[k] == 0) of[packed.DeclarantIndex(k)].push_back(static_cast<std::uint32_t>(k));
    for (auto& events : of)
      if (!events.empty()) byDeclarant[packed.Declarant(events.front())] = std::move(events);
  }
  struct Planned {
    std::string name, declarant;
    std::vector<std::uint32_t> events;
    std::string packedAt;  // when it was made: now, or when a run that stopped made it
  };
  const std::string now = LedgerTime(std::time(nullptr));
  std::vector<Planned> plan;
  const std::uint64_t room = core::TXMLDocument::kMaxFileBytes - 512;  // beside the batch's head
  for (auto& [declarant, events] : byDeclarant) {
    std::sort(events.begin(), events.end(),
              [&](std::uint32_t a, std::uint32_t b) { return packed.Before(a, b); });
    std::vector<std::vector<std::uint32_t>> groups;
    std::string semester;
    std::uint64_t bytes = 0;
    bool alone = false;
    for (const std::uint32_t index : events) {
      const Packed p = packed.Get(index);
      const bool closing = TakesPlace(p.event, layouts::SemesterPlace::k_fechamento);
      const std::uint64_t size = p.size + 32 + 2 * p.id.size();
      const bool otherSemester = !p.semester.empty() && p.semester != "~" && !semester.empty() &&
                                 semester != "~" && p.semester != semester;
      if (groups.empty() || groups.back().size() >= layout.limit || bytes + size > room ||
          otherSemester || closing || alone) {
        groups.emplace_back();
        bytes = 0;
        semester.clear();
      }
      groups.back().push_back(index);
      bytes += size;
      if (!p.semester.empty() && p.semester != "~") semester = p.semester;
      alone = closing;
    }
    // Numbered on from what the ledger knows, so a semester's batches never share a name.
    int number = ledger.LastBatchNumber(declarant);
    const int digits = std::max<int>(
        3, static_cast<int>(std::to_string(number + static_cast<int>(groups.size())).size()));
    for (auto& group : groups) {
      std::string n = std::to_string(++number);
      n.insert(0, static_cast<std::size_t>(std::max<int>(0, digits - static_cast<int>(n.size()))), '0');
      plan.push_back({"lote-" + declarant + "-" + n + ".xml", declarant, std::move(group), now});
    }
  }
  const int folderFd = OpenFolder(folder);
  if (folderFd < 0) return 2;
  const FolderCloser closer{folderFd};
  core::RemoveStaleTemporaries(folderFd);
  // A batch already made is never replaced: it may have been sent. One that holds exactly what
  // this run would write is this run's own, left by a run that stopped before its ledger was
  // saved: it stays, and its events go into the ledger.
  std::vector<const Planned*> kept;
  for (Planned& b : plan) {
    struct stat there {};
    if (fstatat(folderFd, b.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::string whyPlanned, whyHere;
    const std::string planned = BatchText(layout, b.declarant, packed, b.events, whyPlanned);
    const std::string present = S_ISREG(there.st_mode)
                                    ? filing::ReadPlainFile(folderFd, b.name,
                                                              core::TXMLDocument::kMaxFileBytes,
                                                              whyHere, false)
                                    : std::string();
    if (whyPlanned.empty() && whyHere.empty() && S_ISREG(there.st_mode) && present == planned) {
      b.packedAt = LedgerTime(there.st_mtime);
      kept.push_back(&b);
      continue;
    }
    std::fprintf(stderr,
                 "efin lote: %s/%s já existe e o livro %s não o conhece; nenhum lote foi gravado "
                 "(use outra --saida, ou o --livro desse lote)\n",
                 core::Printable(folder).c_str(), core::Printable(b.name).c_str(),
                 core::Printable(ledgerPath).c_str());
    return 2;
  }
  // Written durably in groups: contents flushed together, then their names.
  struct Item {
    const Planned* batch;
    std::unique_ptr<core::StagedFile> staged;
    std::string why;
  };
  int written = 0, failed = 0;
  std::size_t carried = 0;
  const fs::path batchFolder = fs::absolute(fs::path(folder)).lexically_normal();
  // A batch in the ledger: its path from the ledger's folder when it is below it, else its
  // name (the numbering keeps names apart), so a semester's folder can be moved whole.
  auto batchInLedger = [&](const Planned& b) {
    const std::string rel = (batchFolder / b.name).lexically_relative(ledgerFolder).generic_string();
    return IsLedgerPath(rel) ? rel : b.name;
  };
  // A batch in place: its events into the ledger, and a line saying so. An event the ledger has
  // is updated there, its earlier sending kept in its history; the others are written after the
  // ledger's rows when it is saved, in the order their batches were put in place (so they need
  // not all be held in memory).
  std::vector<const Planned*> placed;
  auto rowOf = [&](const Packed& p, std::size_t k, const Planned& b) {
    LedgerRow row;
    row.id = p.id;
    row.event = p.event;
    row.declarant = p.declarant;
    row.period = p.period;
    row.file = relative[k];
    row.digest = std::string(p.Digest());
    row.batch = batchInLedger(b);
    row.packedAt = b.packedAt;
    row.state = kPacked;
    return row;
  };
  auto Carried = [&](const Planned& b, const char* how) {
    carried += b.events.size();
    placed.push_back(&b);
    const std::string batchPath = batchInLedger(b);
    for (const std::uint32_t index : b.events) {
      const Packed p = packed.Get(index);
      LedgerRow* row = ledger.Find(p.id);
      if (row == nullptr) continue;
      if (row->batch == batchPath) continue;  // a kept batch the ledger already had
      LedgerRow next = rowOf(p, index, b);
      next.history = row->history;
      if (!row->batch.empty())
        next.history.push_back({row->batch, row->packedAt, row->state, "", row->occurrences});
      std::printf("%s: já estava no lote %s (%s); vai de novo\n", core::Printable(p.file).c_str(),
                  core::Printable(row->batch).c_str(),
                  row->state == kPacked ? "sem resposta" : core::Printable(row->state).c_str());
      ledger.Replace(std::move(next));
    }
    std::printf("%s/%s: %zu evento(s) de %s%s\n", core::Printable(folder).c_str(),
                core::Printable(b.name).c_str(), b.events.size(),
                core::Printable(b.declarant).c_str(), how);
  };
  for (const Planned* b : kept) Carried(*b, " (já gravado, igual; mantido)");
  {
    StagedWindow<Item> window(
        {[](Item& item) -> std::unique_ptr<core::StagedFile>& { return item.staged; },
         [](Item& item, const std::string& failure) { item.why = failure; },
         [&](Item& item) {
           if (!item.why.empty()) {
             ++failed;
             std::fprintf(stderr, "efin lote: %s/%s: erro: %s\n", core::Printable(folder).c_str(),
                          core::Printable(item.batch->name).c_str(),
                          core::Printable(item.why).c_str());
             return;
           }
           ++written;
           Carried(*item.batch, "");
         }});
    // Each batch read together and staged on every core; put in place in the plan's order.
    ReserveDescriptors(static_cast<std::size_t>(batch->jobs));
    OrderedWork<Item> staging(batch->jobs, [&](Item& item, int) {
      const Planned& b = *item.batch;
      const std::string text = BatchText(layout, b.declarant, packed, b.events, item.why);
      if (!item.why.empty()) return;
      if (text.size() > core::TXMLDocument::kMaxFileBytes) {
        item.why = "o lote passaria do tamanho que os leitores de lotes leem";
        return;
      }
      try {
        item.staged = std::make_unique<core::StagedFile>(
            core::FileTarget::New(folderFd, b.name, folder + "/" + b.name).Stage([&](int fd) {
              return WriteAll(fd, text);
            }));
      } catch (const Error& e) {
        item.why = e.what();
      }
    });
    auto take = [&](std::shared_ptr<Item> item) { window.Add(std::move(*item)); };
    for (const Planned& b : plan) {
      if (std::find(kept.begin(), kept.end(), &b) != kept.end()) continue;
      staging.Give(std::make_shared<Item>(Item{&b, nullptr, ""}), true);
      staging.Take(false, take);
    }
    staging.Take(true, take);
    staging.Stop();
    window.Finish();
  }
  // What was put in place is recorded (it may be sent); a run that placed nothing leaves the
  // ledger as it was.
  if (!placed.empty()) {
    std::size_t batchAt = 0, eventAt = 0;
    const auto more = [&](LedgerRow& row) {
      for (; batchAt < placed.size(); ++batchAt, eventAt = 0) {
        const Planned* b = placed[batchAt];
        while (eventAt < b->events.size()) {
          const std::uint32_t index = b->events[eventAt++];
          const Packed p = packed.Get(index);
          if (ledger.Find(p.id) != nullptr) continue;
          row = rowOf(p, index, *b);
          return true;
        }
      }
      return false;
    };
    if (!ledger.Save(ledgerPath, why, more)) {
      ++failed;
      std::fprintf(stderr,
                   "efin lote: os lotes foram gravados, mas o livro de recibos %s não: %s\n",
                   core::Printable(ledgerPath).c_str(), core::Printable(why).c_str());
    } else {
      std::printf("livro de recibos: %s\n", core::Printable(ledgerPath).c_str());
    }
  }
  std::string also;
  if (accepted > 0) also += ", " + std::to_string(accepted) + " já aceito(s) fora dos lotes";
  if (held > 0) also += ", " + std::to_string(held) + " fechamento(s) para depois";
  if (repeated > 0) also += ", " + std::to_string(repeated) + " repetido(s) na lista";
  if (leftOut > 0) also += ", " + std::to_string(leftOut) + " não empacotado(s)";
  std::printf("%d lote(s) %s %s gravado(s)%s com %zu evento(s)%s%s\n", written,
              layout.name.c_str(), layout.version.c_str(),
              kept.empty() ? "" : (", " + std::to_string(kept.size()) + " mantido(s)").c_str(),
              carried, also.c_str(),
              failed > 0 ? (", " + std::to_string(failed) + " com erro").c_str() : "");
  if (written + kept.size() > 0 || held > 0)
    std::printf("conferidos aqui: o assinante de cada evento e os meses contra a abertura; as "
                "demais regras do semestre, com efin conferir\n");
  return failed > 0 ? 1 : 0;
}

}  // namespace efin::tools
