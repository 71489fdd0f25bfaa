/*
 * Turns a checked semester into four tables of plain strings and writes tables as CSV text.
 * SemesterReport copies entries, overview rows and the closing plan into cells, using ShownPeriod
 * and StateDetail for the wording. ReportCsv knows nothing of the semester: it takes whatever
 * tables it is given and passes each title, heading and cell through Field.
 */
#include "semester_report.h"

namespace efin::filing {

// Only the shape is tested, six digits, not the month's range: "202613" becomes "13/2026", while
// "2026" and an empty period come back unchanged.
std::string ShownPeriod(const std::string& period) {
  if (period.size() == 6 && period.find_first_not_of("0123456789") == std::string::npos)
    return period.substr(4, 2) + "/" + period.substr(0, 4);
  return period;
}

std::string StateDetail(const LedgerWord& word) {
  std::string out = StateText(word.state);
  switch (word.state) {
    case FileState::kPacked:
      return out + " (" + word.batch + ")";
    case FileState::kAccepted:
      return out + " (recibo " + word.receipt + ")";
    case FileState::kRefused:
      // Without occurrences the colon is dropped too, so the text doesn't end in a dangling ": ".
      return out + (word.occurrences.empty() ? "" : ": " + word.occurrences);
    case FileState::kRectified:
    case FileState::kExcluded:
      return out + " por " + word.correctedBy + " (recibo " + word.receipt + ")";
    case FileState::kNotSent:
      break;
  }
  return out;
}

std::vector<ReportTable> SemesterReport(const Semester& s) {
  std::vector<ReportTable> out;
  ReportTable files{"Arquivos do semestre",
                    {"arquivo", "evento", "período", "id", "declarante", "versão", "assinatura",
                     "erros", "situação", "lote", "recibo", "ocorrências"},
                    {}};
  // Cells are matched to headings by position alone, so a column added or moved must change in
  // both the header and this row.
  for (const SemesterEntry& e : s.entries)
    files.rows.push_back({e.facts.path, std::string(e.facts.event), ShownPeriod(PeriodOfFacts(e.facts)),
                          e.facts.id, e.facts.cnpj, std::string(e.facts.version),
                          SignatureText(e.facts.signature), std::to_string(e.errors),
                          StateText(e.word.state), e.word.batch, e.word.receipt, e.word.occurrences});
  out.push_back(std::move(files));
  ReportTable overview{"O semestre por período e evento",
                       {"período", "evento", "arquivos", "aceitos", "recusados", "aguardando"},
                       {}};
  for (const OverviewRow& r : s.overview)
    overview.rows.push_back({ShownPeriod(r.period), r.event, std::to_string(r.files),
                             std::to_string(r.accepted), std::to_string(r.refused),
                             std::to_string(r.waiting)});
  out.push_back(std::move(overview));
  ReportTable refused{"Recusados e por quê", {"arquivo", "id", "lote", "ocorrências"}, {}};
  // Refused entries are listed again, having already appeared in the first table; when there are
  // none, the table keeps its title and header with no rows.
  for (const SemesterEntry& e : s.entries)
    if (e.word.state == FileState::kRefused)
      refused.rows.push_back({e.facts.path, e.facts.id, e.word.batch, e.word.occurrences});
  out.push_back(std::move(refused));
  const ClosingPlan& c = s.closing;
  ReportTable closing{"O fechamento (" + c.version + ")", {"grupo", "período", "valor"}, {}};
  for (const ClosingCount& n : c.counts)
    closing.rows.push_back({n.group, ShownPeriod(n.period), std::to_string(n.files)});
  // These indicators are shown for this version only, with the period cell left blank to keep
  // three columns.
  if (c.version == "v1_5_0") {
    closing.rows.push_back({"FechamentoMovOpFin", "", c.movement});
    closing.rows.push_back({"FechamentoPP", "", c.pension});
    closing.rows.push_back({"FechamentoMovOpFinAnual", "", c.annual});
    if (c.nothingToDeclare) closing.rows.push_back({"nadaADeclarar", "", "1"});
  }
  // This row is written even without a closing file, as "nenhum", whereas the state row below
  // appears only when there is a state.
  closing.rows.push_back({"arquivo do fechamento", "", c.closingFile.empty() ? "nenhum" : c.closingFile});
  if (c.closingState) closing.rows.push_back({"situação do fechamento", "", StateDetail(*c.closingState)});
  for (const std::string& note : c.notes) closing.rows.push_back({"nota", "", note});
  out.push_back(std::move(closing));
  return out;
}

namespace {

// A field as a spreadsheet reads it back: quoted when it holds the separator, a quote or a line
// break; a field that a spreadsheet would take for a formula goes after an apostrophe.
std::string Field(const std::string& text) {
  std::string value = text;
  // The apostrophe goes in before the quoting test so that it ends up inside the quotes: =1;2
  // becomes "'=1;2". A value such as -5 gets one as well.
  if (!value.empty() && std::string("=+-@").find(value.front()) != std::string::npos) value = "'" + value;
  if (value.find_first_of(";\"\n\r") == std::string::npos) return value;
  std::string out = "\"";
  // A quote inside the field is doubled, so a"b is written as "a""b".
  for (const char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string ReportCsv(const std::vector<ReportTable>& tables) {
  // The UTF-8 byte order mark comes once, ahead of everything, so that spreadsheets don't misread
  // the accented letters.
  std::string out = "\xEF\xBB\xBF";
  auto line = [&out](const std::vector<std::string>& fields) {
    for (std::size_t k = 0; k < fields.size(); ++k) out += (k == 0 ? "" : ";") + Field(fields[k]);
    out += "\r\n";
  };
  for (std::size_t t = 0; t < tables.size(); ++t) {
    // Written before each table but the first, so the text doesn't end with a blank line.
    if (t > 0) out += "\r\n";
    line({tables[t].title});
    line(tables[t].header);
    for (const auto& row : tables[t].rows) line(row);
  }
  return out;
}

}  // namespace efin::filing
