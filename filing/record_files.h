#pragma once

// Records made into their event files in a folder: each named by its id and the editor's
// suffix, validated, signed when asked, and staged to be put in place; nothing already at a
// name is followed or replaced.

#include "editions.h"
#include "file_target.h"
#include "record_source.h"
#include "record_writer.h"
#include "signing.h"

#include <map>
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

// The ids a run has given, in the records' order: the first record to have one keeps it.
class RunIds {
 public:
  // "" when `job` may keep its id, else why not (its file is then not put in place).
  std::string Claim(const RecordFile& job);

 private:
  std::map<std::string, std::string> ids_;  // id -> the record that has it
};

}  // namespace efin::filing
