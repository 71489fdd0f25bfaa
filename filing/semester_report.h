#pragma once

// "Relatório do semestre": what was sent in which batch, the receipts, what was refused and
// why, and the closing's counts, as tables for the institution's files (CSV, or a printed page).

#include "semester_view.h"

#include <string>
#include <vector>

namespace efin::filing {

struct ReportTable {
  std::string title;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};
std::vector<ReportTable> SemesterReport(const Semester& semester);

// The tables as one CSV (";" between columns, UTF-8 with its mark, as spreadsheets open it): each
// table's title on a line of its own, then its header and rows, a blank line between tables.
std::string ReportCsv(const std::vector<ReportTable>& tables);

// "202601" as "01/2026"; a year or anything else as it is.
std::string ShownPeriod(const std::string& period);

// What the ledger says of an entry in a few words: "aceito (recibo N)", "em lote (LOTE)"...
std::string StateDetail(const LedgerWord& word);

}  // namespace efin::filing
