#pragma once

// The records of a run of efin gerar read from its data, one at a time: JSON Lines, or CSV rows
// under a header of the edition's paths; in UTF-8, or in Windows-1252 (Excel's plain "CSV")
// when asked or when the data are that through and through, never a guess that changes a letter.

#include "layout.h"
#include "records_input.h"

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace efin::filing {

// Something the data say before any record or that ends their reading: `line` 0 for the data
// as a whole ("os dados 'X' ..."), else the line it is on; `what` says it.
struct DataProblem {
  std::size_t line = 0;
  std::string what;
};

// One record read: its name ("dados.csv:12"), its values, the id it gives ("" for none) and
// why it cannot be made ("" when it can). The last three once it is complete (see Complete).
struct ReadRecord {
  std::string name;
  std::size_t line = 0;  // where it starts
  Json object;
  std::string id;
  std::string error;
  // As read, until complete: the row's cells, or the line of JSON.
  std::vector<std::string> cells;
  std::string text;
  bool tooLong = false;
};

class RecordSource {
 public:
  // `encoding` "", "utf-8" or "windows-1252"; `shown` is the data's name in what is said.
  RecordSource(const std::string& data, const std::string& shown, const core::LayoutRule& event,
               bool csv, const std::string& encoding);
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;

  // Why no record can be read (the data unreadable, their text or header wrong); empty when the
  // records can be read. Each is said as an error.
  const std::vector<DataProblem>& Refused() const { return refused_; }
  // What was said of the data on opening (that they were read as Windows-1252), as warnings.
  const std::vector<DataProblem>& Notices() const { return notices_; }

  // The next record, as read; false at the end of the data or at a problem that ends their
  // reading (`Ended()`). Blank lines and rows of empty cells are no records.
  bool Next(ReadRecord& record);
  // Its values, id and error from what was read: apart from Next, so that the records of a run
  // are made into values on every core while one reader reads on (safe from any thread).
  void Complete(ReadRecord& record) const;
  // The problem that ended the reading before the end of the data, when one did.
  const DataProblem* Ended() const { return ended_.what.empty() ? nullptr : &ended_; }
  // How many records were read.
  std::size_t Count() const { return count_; }
  // The rows that are no records (a spreadsheet's totals), left out: the first one's line and
  // how many. Said once, after the records.
  std::size_t TotalRows() const { return totalRows_; }
  std::size_t FirstTotalRow() const { return firstTotalRow_; }

 private:
  void Decode(std::string& text) const;
  void CheckEncoding(const std::string& encoding);
  void ReadHeader(const core::LayoutRule& event);
  bool IsTotalRow() const;
  std::string shown_;
  bool csv_, legacy_ = false, bom_ = false;
  std::ifstream in_;
  std::unique_ptr<CsvReader> rows_;
  std::vector<std::string> columns_, row_;
  std::string line_;
  std::size_t number_ = 0, count_ = 0, totalRows_ = 0, firstTotalRow_ = 0;
  std::vector<bool> identifierColumn_;  // the columns of a CPF or CNPJ
  std::vector<DataProblem> refused_, notices_;
  DataProblem ended_;
};

}  // namespace efin::filing
