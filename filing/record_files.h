#pragma once

// Records made into their event files in a folder: each named by its id and the editor's
// suffix, validated, signed when asked, and staged to be put in place; nothing already at a
// name is followed or replaced.

#include "editions.h"
#include "file_target.h"
#include "record_source.h"
#include "record_writer.h"
#include "signing.h"

#include <array>
#include <map>
#include <string_view>
#include <unordered_map>
#include <memory>
#include <string>

namespace efin::filing {

// How the values of `edition` are cleaned: the first program's editions as their form file
// says, the others as their description says.
Cleaning EditionCleaning(const layouts::Edition& edition);

// Where and how a run makes its files.
struct RecordFolder {
  const layouts::Edition* edition = nullptr;
  Cleaning cleaning;
  int fd = -1;         // the folder, opened once: every file is made relative to it
  std::string name;    // the folder as said
  bool skipExisting = false;  // a file already there that is this very record is left
  // Nothing was in it when the run began: a record's name is not looked at before its file is
  // written (the run's own ids are told apart by RunIds, and placing refuses what appeared).
  bool startedEmpty = false;
};

// One record on its way to its file.
struct RecordFile {
  ReadRecord record;
  bool madeId = false;  // the id was made from the content
  std::string file;     // the file's name as said
  Outcome outcome;
  bool written = false, skipped = false;
  std::unique_ptr<core::StagedFile> staged;  // its file, written but not yet in place
};

// Makes `job.record` into its file (staged, not yet in place), signed by `signer` when there is
// one; what kept it from being made is in `job.outcome.errors`. The record's values are freed.
void MakeRecordFile(const RecordFolder& folder, RecordFile& job, signing::Signer* signer);

// Whether the file text `existing` is the record made as `made`: "" when it is (the same
// event, edition and content; a signature, when it has one, that verifies; one when
// `signedWanted`), else what differs.
std::string DiffersFrom(const std::string& existing, const core::TXMLDocument& made,
                        bool signedWanted);

// The ids a run has given, in the records' order: the first record to have one keeps it. A run
// of millions keeps only each id's characters and its record's line (a few dozen bytes).
class RunIds {
 public:
  // `data`: the records' data as their names say it ("dados.csv").
  explicit RunIds(std::string data) : data_(std::move(data)) {}
  // "" when `job` may keep its id, else why not (its file is then not put in place).
  std::string Claim(const RecordFile& job);

 private:
  using Id = std::array<char, 20>;  // an event id has at most 20 characters
  struct IdHash {
    std::size_t operator()(const Id& id) const {
      return std::hash<std::string_view>()(std::string_view(id.data(), id.size()));
    }
  };
  std::string data_;
  std::unordered_map<Id, std::size_t, IdHash> ids_;  // id -> the line of the record that has it
};

}  // namespace efin::filing
