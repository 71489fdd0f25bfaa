#pragma once

// The authority's batches of events: their layouts (as their descriptions in layouts/lotes/ give
// them), what a batch needs of each signed event file and the store a long run keeps it in,
// the text of a batch, and the check of each event where it stands in one.

#include "editions.h"
#include "error.h"
#include "ledger.h"
#include "plain_file.h"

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
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

namespace efin::filing {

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

const BatchLayout& Asynchronous();
const BatchLayout& Synchronous();

// The text of the document's root element, as it stands in the file: after the XML declaration
// (and a BOM), up to the end of the root. "" when something else stands outside the root.
std::string_view RootText(std::string_view text);

// What a batch needs of one signed event file.
struct Packed {
  std::string file, event, id, declarant, month;
  std::string period;    // as the ledger keeps it: anoMesCaixa, or "dtInicio/dtFim"
  std::string semester;  // "2026-1", "2026-2"; "" for the registrations, "~" for exclusions
  std::string signer, signerCnpj;  // the holder of its signature
  std::string corrects;  // the receipt of the event it rectifies or excludes ("" for neither)
  std::array<char, 64> digest{};  // the SHA-256 of the file as verified, in hex
  std::string_view Digest() const { return {digest.data(), digest.size()}; }
  int rank = 0;
  std::uint64_t size = 0;  // of the document's root element as it goes into a batch
  std::string skip;  // why a file read is no event to pack (a batch or a return in the folder)
  // Its texts that the store keeps, in the one order the store and the workers pass them.
  std::array<const std::string*, 10> Texts() const {
    return {&file, &event, &id, &declarant, &month, &period, &semester, &signer, &signerCnpj,
            &corrects};
  }
  std::array<std::string*, 10> Texts() {
    return {&file, &event, &id, &declarant, &month, &period, &semester, &signer, &signerCnpj,
            &corrects};
  }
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
    for (const std::string* field : p.Texts()) record.append(*field).push_back('\0');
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
    for (std::string* field : p.Texts()) {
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

// Whether `event` (a name from a file or the ledger) takes `place` in a semester.
bool TakesPlace(std::string_view event, layouts::SemesterPlace place);

// Reads, verifies and validates one file: what the batch needs of it, or why it cannot go.
Result<Packed> Examine(const std::string& file);

// The batch file of `events` (in order), each file read again and checked to be the one
// verified; `why` says what changed.
std::string BatchText(const BatchLayout& layout, const std::string& declarant,
                      const PackedStore& store, const std::vector<std::uint32_t>& events,
                      std::string& why);

// A batch to write: its file's name, its declarant, its events (places in the store) in order,
// and when it was made (now, or when a run that stopped made it).
struct PlannedBatch {
  std::string name, declarant;
  std::vector<std::uint32_t> events;
  std::string packedAt;
};

// The batches of a run's events, checked against the ledger and the semester's rules first:
// each event's path as the ledger will hold it (in its folder, one line), one that fits no
// batch, an id the ledger gives another event, one accepted with other content (refused) or as
// it is (left out), a signer who is not the declarant, a month outside every opening; a
// closing waits until the ledger shows its opening and movement accepted. One declarant and
// one semester per batch, in the authority's order, a closing alone, within the layout's limit
// and the size the readers read, numbered on from the ledger's. `lines` says each finding as
// it came (error?, text); with any refusal (these or `alreadyRefused`) there are no batches.
struct BatchPlan {
  std::vector<PlannedBatch> batches;
  std::vector<std::string> relative;  // each event's file as the ledger holds it
  std::size_t accepted = 0, held = 0;
  int refused = 0;
  std::vector<std::pair<bool, std::string>> lines;
};
BatchPlan PlanBatches(const PackedStore& packed, const Ledger& ledger,
                      const std::filesystem::path& ledgerFolder, const BatchLayout& layout,
                      int alreadyRefused, std::time_t when);

// Where batches are written: the folder opened, and its name as said.
struct BatchFolder {
  int fd;
  std::string name;
};

// Writes the planned batches not `kept`, each read again and staged on `workers` threads, put
// in place in the plan's order, durably in groups (contents flushed together, then their
// names). `done` is told of each batch in that order: "" once it is in place, else why not.
void WriteBatches(const BatchPlan& plan, const std::vector<const PlannedBatch*>& kept,
                  const BatchLayout& layout, const PackedStore& packed, const BatchFolder& folder,
                  std::size_t workers,
                  const std::function<void(const PlannedBatch&, const std::string& why)>& done);

// A batch already made is never replaced: it may have been sent. One that holds exactly what the
// plan would write (left by a run stopped before its ledger was saved) is this run's own: it is
// kept, with when it was made, into `kept`. "" then; else the name of a batch in the way.
std::string KeepOwnBatches(BatchPlan& plan, int folderFd, const PackedStore& packed,
                           const BatchLayout& layout, std::vector<const PlannedBatch*>& kept);

// A batch as the ledger names it: its path from the ledger's folder when it is below it, else
// its name (the numbering keeps names apart), so a semester's folder can be moved whole.
std::string BatchInLedger(const std::filesystem::path& batchFolder,
                          const std::filesystem::path& ledgerFolder, const std::string& name);
// The ledger's row of `p`, packed in the batch `batch` (as the ledger names it) at `packedAt`.
LedgerRow SendingRow(const Packed& p, const std::string& relative, const std::string& batch,
                     const std::string& packedAt);
// Records `next` (a new sending of an event the ledger has, its file `shown`) over its row, its
// earlier sending kept in its history; the line that says so, or "" when the ledger already had
// this batch.
std::string RecordResend(Ledger& ledger, LedgerRow next, const std::string& shown);

// The ledger's account of a run's batches as they are put in place: an event the ledger has is
// updated there, its earlier sending kept in its history; the others are written after the
// ledger's rows when it is saved, in the order their batches were put in place (so they need not
// all be held in memory).
class BatchSendings {
 public:
  BatchSendings(Ledger& ledger, const PackedStore& packed, const BatchPlan& plan,
                const std::filesystem::path& batchFolder, const std::filesystem::path& ledgerFolder)
      : ledger_(ledger), packed_(packed), plan_(plan), batchFolder_(batchFolder),
        ledgerFolder_(ledgerFolder) {}
  // `batch` is in place: the lines saying each event it sends again.
  std::vector<std::string> Carry(const PlannedBatch& batch);
  // How many events the batches in place hold; whether there are any.
  std::size_t Events() const { return events_; }
  bool Any() const { return !placed_.empty(); }
  // The ledger saved at `path` with the events it did not have; false with `why`.
  bool Save(const std::string& path, std::string& why);

 private:
  LedgerRow RowOf(const Packed& p, std::uint32_t index, const PlannedBatch& b) const;
  Ledger& ledger_;
  const PackedStore& packed_;
  const BatchPlan& plan_;
  std::filesystem::path batchFolder_, ledgerFolder_;
  std::vector<const PlannedBatch*> placed_;
  std::size_t events_ = 0;
};

// Opens `folder` (made when missing) for files made relative to it; nothing, saying why, when
// it cannot be opened.
Result<int> OpenFolder(const std::string& folder);
struct FolderCloser {
  int fd;
  ~FolderCloser() {
    if (fd >= 0) close(fd);
  }
};

// efin lote --extrair: each event document of the batch as a file of its own in `folder`, named
// by its id and event as the editors name them; nothing is replaced. A batch that breaks its
// layout (ids that repeat included) gives nothing; an `evento` whose id is not its event's is not
// taken out; one whose signature no longer verifies where it stood is taken out and said.
struct Extraction {
  std::vector<std::pair<bool, std::string>> lines;  // (error?, text) as they came
  int exitCode = 0;  // 0 all out, 1 some not (or not verifying), 2 nothing read
};
Extraction ExtractBatch(const std::string& batchFile, const std::string& folder);

// The batch layout of `doc` and the element holding its `evento`s; null when it is no batch.
const BatchLayout* LayoutOf(xmlDocPtr doc, xmlNodePtr& events);
// Whether `doc` is a batch file of one of the authority's batch layouts.
bool IsBatch(xmlDocPtr doc);
// efin verify of a batch: each event's signature verified where it stands in the batch (as the
// authority checks it), and its `evento/@id` the event's; one line per event. Sets `failed` when
// any does not verify.
std::string VerifyBatch(xmlDocPtr doc, const std::string& file, bool& failed);

}  // namespace efin::filing
