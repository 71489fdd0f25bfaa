#include "commands.h"
#include "finding_rows.h"

#include "event_id.h"
#include "spreadsheet_values.h"

#include "carry.h"

#include "editions.h"
#include "ledger.h"

#include "signature_findings.h"
#include "printable.h"
#include "signing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>

namespace efin {


namespace {
void AddPagePaths(const PageControlSpec& control, const std::vector<PageStep>& above,
                  std::map<std::string, std::vector<PageStep>, std::less<>>& out) {
  for (const PageSpec& page : control.pages) {
    std::vector<PageStep> path = above;
    path.push_back({page.caption, page.list});
    for (const TableSpec& table : page.table) out[table.name] = path;
    for (const PageControlSpec& inner : page.controls) AddPagePaths(inner, path, out);
  }
}

// "MesCaixa › MovOpFin › Conta[x] 2 › InfoConta": each list page with its item's number.
std::string PagePath(const std::vector<PageStep>& steps, const std::vector<int>& items) {
  std::string out;
  std::size_t depth = 0;
  for (const PageStep& step : steps) {
    if (!out.empty()) out += " › ";
    out += step.caption;
    if (step.list && depth < items.size()) out += " " + std::to_string(items[depth++] + 1);
  }
  return out;
}
}  // namespace

EditorCommands::EditorCommands(const FormSpec& spec, IEventForm& form, FieldTables& tables,
                               IEditorView& view, const ITimeStamp& clock)
    : view_(view), clock_(clock) {
  Rebind(spec, form, tables);
}

void EditorCommands::Rebind(const FormSpec& spec, IEventForm& form, FieldTables& tables) {
  spec_ = &spec;
  form_ = &form;
  tables_ = &tables;
  unsaved_ = false;
  openedFile_.reset();
  currentFile_.clear();
  shown_.clear();
  cleaned_.clear();
  rowsByPath_.clear();
  tablesPrint_.reset();
  novoFailed_ = false;
  shownFile_.clear();
  {
    // What the form's tables hold before anyone types: edits are told from these.
    FieldTables defaults(spec);
    FieldTables* in = tables_;
    tables_ = &defaults;
    defaultsPrint_ = TablesPrint();
    tables_ = in;
  }
  pagePaths_.clear();
  pagePaths_[spec_->strip.name] = {{spec_->eventTabCaption, false}};
  AddPagePaths(spec_->pages, {}, pagePaths_);
}

void EditorCommands::LayoutChosen(const std::vector<std::string>& notCarried) {
  Log(loglines::LayoutChosen(spec_->nomeEvento, std::string(form_->Version())));
  if (!notCarried.empty()) Log(loglines::NotCarried(std::string(form_->Version()), notCarried));
}

// Names and reasons come from files and certificates: their control characters are escaped, so
// a value cannot forge a second line.
void EditorCommands::Log(const std::string& text) {
  view_.AppendLog(clock_.Now() + core::Printable(text));
}

namespace {
// The one guard of every command: a failure of our error family (or exhausted memory) becomes
// the command's failure line; anything else is a bug and goes on up.
template <class Body>
bool Guarded(Body body, std::string* why = nullptr) {
  try {
    body();
    return true;
  } catch (const Error& e) {
    if (why != nullptr) *why = e.what();
  } catch (const std::bad_alloc&) {
    if (why != nullptr) *why = "memória insuficiente";
  }
  return false;
}
}  // namespace


void EditorCommands::Novo() {
  openedFile_.reset();
  currentFile_.clear();
  shownFile_.clear();
  std::string mend;  // what the filer can mend, said after the failure line
  std::optional<IEventForm::RowRef> failedRow;
  std::string why;
  const bool ok = Guarded(
      [&] {
        try {
          form_->Novo(*tables_);
        } catch (const RowError& e) {
          mend = e.what();
          failedRow = e.Row();
          throw;
        } catch (const FormError& e) {
          mend = e.what();
          throw;
        }
      },
      &why);
  if (!ok && mend.empty()) mend = why;
  novoFailed_ = !ok;
  unsaved_ = form_->Document() != nullptr;
  RememberTables();
  cleaned_.clear();
  if (ok) {
    // Each change the cleaning made is a warning leading to its row.
    for (const IEventForm::CleanedValue& c : form_->CleanedValues()) {
      const std::string key(c.row.key);
      std::vector<std::string> said;
      if (c.report.cut)
        said.push_back(key + " cortado para " + std::to_string(c.report.maxLength) +
                       " caracteres");
      if (c.report.unaccented) said.push_back("acentos removidos em " + key);
      if (c.report.removed) said.push_back("caracteres não admitidos removidos de " + key);
      if (c.report.capitalized) said.push_back("letras de " + key + " passadas a maiúsculas");
      if (c.report.unmasked)
        said.push_back("pontuação e espaços removidos de " + key + " (só os caracteres contam)");
      if (c.report.thousands) said.push_back("pontos de milhar removidos de " + key);
      if (!c.report.country.empty())
        said.push_back("nome do país em " + key + " escrito como o código " + c.report.country);
      for (std::string& message : said)
        cleaned_.push_back({"Aviso", Where(c.row.table, c.row.key, c.row.items), std::move(message),
                            0, std::string(c.row.table), key, c.row.items, {}});
    }
  }
  // The findings of an earlier document are gone with it.
  shown_ = cleaned_;
  view_.ShowFindings(shown_);
  Log(ok ? loglines::NovoOk(spec_->nomeEvento) : loglines::NovoFailed(spec_->nomeEvento));
  if (!mend.empty()) Log(" - " + mend);
  if (!cleaned_.empty()) Log(loglines::NovoCleaned(static_cast<int>(cleaned_.size())));
  // A document built is not yet a declaration: how many errors "Validar" would show, at once.
  if (ok && form_->Document() != nullptr) {
    int errors = 0;
    if (Guarded([&] {
          xmlDocPtr doc = form_->Document()->Doc();
          errors = validation::CountErrors(validation::ValidateDocument(doc));
          if (const layouts::Edition* e =
                  layouts::FindEdition(form_->EventElement(), layouts::VersionOf(doc)))
            errors += validation::CountErrors(ExampleFindings(doc, *e));
        }) &&
        errors > 0)
      Log(loglines::NovoErrors(errors));
  }
  if (failedRow) ShowRow(*failedRow);
}

void EditorCommands::ShowRow(const IEventForm::RowRef& row) {
  ShownFinding at;
  at.table = std::string(row.table);
  at.key = std::string(row.key);
  at.items = row.items;
  view_.ShowRow(at);
}

void EditorCommands::Abrir() {
  OpenFile(form_->Loads() ? &IEventForm::Abrir : nullptr);
}

void EditorCommands::Carregar() {
  OpenFile(&IEventForm::Carregar);
}

void EditorCommands::OpenFile(void (IEventForm::*load)(FieldTables&, const std::string&)) {
  std::optional<std::string> path;
  std::string why;
  bool switched = false;
  std::string unknownVersion;  // the file is of a version this editor does not edit
  std::optional<IEventForm::RowRef> failedRow;
  // Reading a file replaces the tables: edits not yet in a saved document are asked about.
  if (load != nullptr && Unsaved() && !view_.ConfirmDiscardEdits()) return;
  const bool ok = Guarded(
      [&] {
        // "Carregar" after "Abrir" starts at the file shown.
        path = view_.ChooseOpenFile(load == &IEventForm::Carregar ? shownFile_ : std::string());
        if (!path) return;
        view_.ShowPage(0);
        if (load != nullptr) {
          try {
            (form_->*load)(*tables_, *path);
          } catch (const RowError& e) {
            failedRow = e.Row();
            throw;
          } catch (const OtherLayoutVersion& other) {
            // A file of this event in another version this editor edits: switch to that
            // version's form and read the file with it.
            if (!view_.SwitchLayout(other.version)) {
              unknownVersion = other.what();
              throw;
            }
            switched = true;
            (form_->*load)(*tables_, *path);
          }
          unsaved_ = false;  // what is loaded is what the file holds
          currentFile_ = *path;
          shownFile_.clear();
          cleaned_.clear();
          novoFailed_ = false;
          RememberTables();
          shown_.clear();
          view_.ShowFindings(shown_);
        } else {
          shownFile_ = *path;  // only shown: the title names it
        }
        view_.ShowFile(*path);
      },
      &why);
  if (ok && !path) return;
  openedFile_.reset();
  if (!ok && path) openedFile_ = OpenedFile{*path, why};
  if (ok && load == nullptr) openedFile_ = OpenedFile{*path, std::nullopt};
  if (switched) LayoutChosen();
  Log(ok ? loglines::AbrirOk(spec_->nomeEvento) : loglines::AbrirFailed(spec_->nomeEvento));
  // A file of a semester that keeps a ledger: what the authority answered of it (whether the
  // file is read into the tables or only shown).
  if (ok && path) {
    std::string unread;
    std::string name;
    if (const auto ledger = filing::Ledger::Beside(*path, &unread, &name)) {
      std::string state;
      for (const filing::LedgerRow& row : ledger->Rows())
        if (row.file == name) state = filing::StateLine(*ledger, row);
      Log(loglines::LedgerState(state));
      view_.UseLedger(*ledger);
    } else if (!unread.empty()) {
      Log(loglines::LedgerUnreadable(unread));
    }
  }
  if (!unknownVersion.empty()) Log(" - " + unknownVersion + ", que este editor não edita");
  // "Carregar" says why beside its line, and shows the row that could not be read.
  if (!ok && load == &IEventForm::Carregar && unknownVersion.empty() && !why.empty())
    Log(" - " + why);
  if (!ok && load == &IEventForm::Carregar && failedRow) ShowRow(*failedRow);
}

void EditorCommands::Salvar() {
  // The document of a failed "1.Novo" is a stub of what the tables hold: never written.
  if (novoFailed_ && form_->Document() != nullptr) {
    Log(loglines::SalvarFailed());
    Log(" - o último \"1.Novo\" falhou: corrija o que ele apontou e clique em \"1.Novo\" de "
        "novo antes de salvar");
    return;
  }
  if (TablesChanged()) {
    switch (view_.AskStaleTables()) {
      case IEditorView::StaleTables::kCancel:
        return;
      case IEditorView::StaleTables::kRegenerate:
        Novo();
        if (novoFailed_) {
          Log(loglines::SalvarFailed());
          Log(" - o último \"1.Novo\" falhou: nada foi salvo");
          return;
        }
        break;
      case IEditorView::StaleTables::kSaveBuilt:
        break;
    }
  }
  std::optional<std::string> path;
  const bool ok = Guarded([&] {
    const TFieldTable& strip = (*tables_)[spec_->strip.name];
    const std::string name = strip.RowCount() > 0 ? strip.ValueAt(0) : std::string();
    // The file last saved or opened, once there is one (after "Assinar", say); else a name
    // from the id.
    path = view_.ChooseSaveFile(!currentFile_.empty() ? currentFile_ : name + spec_->fileSuffix);
    if (!path) return;
    view_.ShowPage(0);
    core::TXMLDocument* doc = form_->Document();
    if (doc == nullptr) throw core::XmlError("ainda não há documento do evento");
    doc->SaveToFile(*path);
    unsaved_ = false;
    currentFile_ = *path;
    view_.ShowFile(*path);
  });
  if (ok && !path) return;
  openedFile_.reset();
  Log(ok ? loglines::SalvarOk(spec_->nomeEvento, *path) : loglines::SalvarFailed());
  if (ok && TablesChanged()) Log(loglines::TablesChanged());
}

void EditorCommands::PasteItems(int list, const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) continue;
    std::vector<std::string> cells;
    for (std::size_t at = 0;;) {
      const std::size_t tab = line.find('\t', at);
      cells.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    rows.push_back(std::move(cells));
  }
  const std::string caption = list >= 0 ? tables_->ListCaption(list) : "";
  if (list < 0 || rows.size() < 2) {
    Log(" - Colar itens: cole um bloco de planilha com as chaves na primeira linha e um item "
        "por linha, numa página de lista");
    return;
  }
  // Each key of the header, to the table of the page that has it (letter case aside).
  std::vector<std::pair<std::string, std::string>> columns;  // table, key as the table has it
  std::vector<std::string> unknown;
  // A list whose only item is the editor's example, untouched, takes the pasted items in its
  // place rather than after it.
  const bool overExample = tables_->Count(list) == 1 && tables_->ShownIsUntouched(list);
  tables_->Add(list);
  for (const std::string& header : rows.front()) {
    std::pair<std::string, std::string> found;
    for (auto& [name, table] : tables_->All()) {
      if (tables_->ListOfTable(name) != list) continue;
      if (const int r = table.RowOf(header); r >= 0 && found.first.empty())
        found = {name, table.Key(r)};
    }
    if (found.first.empty() && !header.empty()) unknown.push_back(header);
    columns.push_back(std::move(found));
  }
  if (std::all_of(columns.begin(), columns.end(), [](const auto& c) { return c.first.empty(); })) {
    tables_->Remove(list);  // the item added to learn the page's keys
    Log(" - Colar itens: nenhuma chave da primeira linha é de " + caption + "; nada foi colado");
    return;
  }
  if (overExample) {
    tables_->Show(list, 0);
    tables_->Remove(list);  // shows the item added, now the first
  }
  // Each cell read as efin gerar reads a spreadsheet's: converted and said, or kept as pasted
  // with why (for "Validar" to point at).
  std::vector<IEventForm::RowMeaning> meanings;
  for (const auto& [table, key] : columns)
    meanings.push_back(table.empty() ? IEventForm::RowMeaning{} : form_->MeaningOf(table, key));
  std::vector<std::string> changes, refused;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (r > 1) tables_->Add(list);
    for (std::size_t c = 0; c < columns.size() && c < rows[r].size(); ++c) {
      if (columns[c].first.empty()) continue;
      std::string value = rows[r][c];
      if (const core::LayoutRule* rule = meanings[c].rule) {
        std::string type;
        for (std::size_t t = 0; t < columns.size() && t < rows[r].size(); ++t)
          if (columns[t].first == meanings[c].typedTable && columns[t].second == meanings[c].typedKey)
            type = rows[r][t];
        if (type.empty() && !meanings[c].typedTable.empty())
          type = (*tables_)[meanings[c].typedTable].Value(meanings[c].typedKey);
        const filing::SpreadsheetReading read = filing::ReadSpreadsheetValue(*rule, value, type);
        if (!read.error.empty()) {
          refused.push_back("linha " + std::to_string(r) + ", " + columns[c].second + ": " + read.error);
        } else {
          if (!read.change.empty() &&
              std::find(changes.begin(), changes.end(), read.change) == changes.end())
            changes.push_back(read.change);
          value = read.text;
        }
      }
      (*tables_)[columns[c].first].SetValue(columns[c].second, value);
    }
  }
  std::string line = " - Colados " + std::to_string(rows.size() - 1) + " item(ns) em " + caption;
  if (overExample) line += " (no lugar do item de exemplo)";
  if (!unknown.empty()) {
    line += "; chaves que a página não tem (ignoradas): ";
    for (std::size_t k = 0; k < unknown.size(); ++k) line += (k == 0 ? "" : ", ") + unknown[k];
  }
  for (const std::string& change : changes) line += "; " + change;
  Log(line);
  for (const std::string& why : refused) Log(" - Colar itens: " + why + " (colado como estava)");
}

void EditorCommands::GerarId() {
  TFieldTable& strip = (*tables_)[spec_->strip.name];
  const std::string key = strip.RowCount() > 0 ? strip.Key(0) : "Id";
  const std::string shown = strip.Value(key);
  // A new one each time: never the id the row already holds.
  const std::string id =
      filing::NewEventId(std::time(nullptr), [&](const std::string& drawn) { return drawn == shown; });
  strip.SetValue(key, id);
  view_.ShowPage(1);
  Log(" - Id gerado: " + id);
}

void EditorCommands::LimparCampos() {
  if (openedFile_ && openedFile_->failure) openedFile_.reset();
  view_.ShowPage(1);
  int count = 0;
  for (auto& [name, table] : tables_->All()) {
    for (int row = 0; row < table.RowCount(); ++row) table.SetValue(table.Key(row), "0");
    count += table.RowCount();
  }
  Log(loglines::Cleared(count));
}

std::vector<ShownFinding> EditorCommands::Shown(const std::vector<validation::Finding>& findings,
                                                bool fromDocument) const {
  std::vector<ShownFinding> out;
  out.reserve(findings.size());
  for (const validation::Finding& f : findings) {
    ShownFinding shown{validation::SeverityText(f.severity), f.path, f.message, f.line, {}, {}, {},
                       f.path + (f.missing.empty() ? "" : "/" + f.missing), f.kind};
    if (fromDocument && f.node != nullptr) {
      if (!f.missing.empty()) {
        LeadToMissing(f, shown);
      } else if (auto row = form_->RowOf(core::KeyOf(f.node), f.attribute)) {
        shown.table = row->table;
        shown.key = row->key;
        shown.items = row->items;
        shown.where = Where(row->table, row->key, row->items);
      }
    }
    if (shown.where.empty()) shown.where = f.line > 0 ? "linha " + std::to_string(f.line) : "-";
    out.push_back(std::move(shown));
  }
  return out;
}

void EditorCommands::SetRowHelps(const RowHelps& helps) {
  rowsByPath_.clear();
  for (const auto& [table, rows] : helps)
    for (const auto& [key, help] : rows) rowsByPath_.emplace(help.path, std::make_pair(table, key));
}


std::string EditorCommands::Where(std::string_view table, std::string_view key,
                                 const std::vector<int>& items) const {
  const auto page = pagePaths_.find(table);
  return (page != pagePaths_.end() ? PagePath(page->second, items) : std::string(table)) + ": " +
         std::string(key);
}

std::string EditionLabel(std::string_view event, std::string_view version) {
  const layouts::Edition* edition = layouts::FindEdition(event, version);
  if (edition == nullptr) return std::string(version);
  return std::string(version) + " (" + std::string(layouts::StateText(edition->state)) + ")";
}

const char* const kSupersededNote =
    "o leiaute v1_0_1 foi substituído: a Receita não aceita mais arquivos nele; escolha a "
    "versão em produção em \"Leiaute\" (ou inicie o editor com --leiaute VERSAO)";

void EditorCommands::Validar() {
  core::TXMLDocument* doc = form_->Document();
  if (!openedFile_ && doc == nullptr) {
    Log(loglines::ValidarNothing());
    return;
  }
  std::vector<validation::Finding> findings;
  std::string version;  // of the document checked; "" when it names none we know
  const bool fromDocument = !openedFile_;
  const bool ok = Guarded([&] {
    if (fromDocument) {
      version = layouts::VersionOf(doc->Doc());
      findings = validation::ValidateDocument(doc->Doc(), package_);
      if (const layouts::Edition* e = layouts::FindEdition(form_->EventElement(), version)) {
        auto examples = ExampleFindings(doc->Doc(), *e);
        findings.insert(findings.end(), examples.begin(), examples.end());
      }
      auto signature = validation::SignatureFindings(doc->Doc());
      findings.insert(findings.end(), signature.begin(), signature.end());
      return;
    }
    findings = validation::ValidateFileAndSignature(
        openedFile_->path, package_, std::string(form_->EventElement()), nullptr, &version);
    // A file "Abrir" could not read is never called valid: at least why it failed is said.
    if (openedFile_->failure && validation::CountErrors(findings) == 0) {
      validation::Finding f;
      f.message = "o arquivo não pôde ser aberto: " + *openedFile_->failure;
      findings.insert(findings.begin(), std::move(f));
    }
  });
  if (!ok) {
    Log(loglines::ValidarFailed(spec_->nomeEvento));
    return;
  }
  const layouts::Edition* edition = layouts::FindEdition(form_->EventElement(), version);
  if (edition != nullptr && edition->state == layouts::EditionState::k_substituido) {
    validation::Finding superseded;
    superseded.severity = validation::Severity::kWarning;
    superseded.message = kSupersededNote;
    superseded.kind = validation::FindingKind::kSuperseded;
    findings.push_back(std::move(superseded));
  }
  view_.ShowPage(0);
  shown_ = Shown(findings, fromDocument);
  int cleanedCount = 0;  // the document's own cleaning warnings stay in the list
  if (fromDocument) {
    shown_.insert(shown_.begin(), cleaned_.begin(), cleaned_.end());
    cleanedCount = static_cast<int>(cleaned_.size());
  }
  view_.ShowFindings(shown_);
  Log(loglines::ValidarSummary(spec_->nomeEvento, version, validation::CountErrors(findings),
                               validation::CountWarnings(findings) + cleanedCount));
  if (fromDocument && TablesChanged()) Log(loglines::TablesChanged());
}

void EditorCommands::Assinar() {
  core::TXMLDocument* doc = form_->Document();
  if (doc == nullptr) {
    Log(loglines::AssinarFailed(spec_->nomeEvento,
                                "clique em \"1.Novo\" ou \"Abrir\" antes de assinar"));
    return;
  }
  // A document with errors is signed only when the user says so.
  int errors = 0;
  if (Guarded(
          [&] { errors = validation::CountErrors(validation::ValidateDocument(doc->Doc())); }) &&
      errors > 0 && !view_.ConfirmSignWithErrors(errors))
    return;
  std::optional<IEditorView::CertificateChoice> choice;
  std::string failure;
  signing::Certificate certificate;
  const bool ok = Guarded(
      [&] {
        choice = view_.ChooseCertificate();
        if (choice) certificate = signing::SignDocument(doc->Doc(), choice->path, choice->password);
      },
      &failure);
  if (choice) signing::Wipe(choice->password);
  if (ok && !choice) return;
  openedFile_.reset();
  if (!ok) {
    Log(loglines::AssinarFailed(spec_->nomeEvento, failure));
    view_.ShowProblem("Não foi possível assinar: " + core::Printable(failure));
    return;
  }
  unsaved_ = true;
  // The findings shown no longer say the document is unsigned.
  if (std::erase_if(shown_, [](const ShownFinding& f) {
        return f.kind == validation::FindingKind::kUnsigned;
      }) > 0)
    view_.ShowFindings(shown_);
  Log(loglines::AssinarOk(spec_->nomeEvento, certificate.subject, certificate.notAfter));
  if (TablesChanged()) Log(loglines::TablesChanged());
}

// What the tables hold, in short: every table's name, keys and values, item by item.
std::size_t EditorCommands::TablesPrint() const {
  std::size_t h = 0;
  auto mix = [&h](std::string_view s) {
    h ^= std::hash<std::string_view>()(s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  };
  for (const auto& entry : tables_->All()) {
    mix(entry.name);
    for (int row = 0; row < entry.table.RowCount(); ++row) {
      mix(entry.table.Key(row));
      mix(entry.table.ValueAt(row));
    }
  }
  return h;
}

namespace {
std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}
}  // namespace

void EditorCommands::UseProfile(const std::map<std::string, std::string>& profile) {
  std::string cnpj;
  int used = 0;
  for (const ProfileRow& row : DeclarantProfileRows(*form_)) {
    const auto it = profile.find(row.name);
    if (it == profile.end() || Trim(it->second).empty()) continue;
    (*tables_)[row.table].SetValue(row.key, it->second);
    if (row.name == "cnpjDeclarante") cnpj = it->second;
    ++used;
  }
  if (used == 0) return;
  if (!tablesPrint_) defaultsPrint_ = TablesPrint();
  Log(" - Identificação do declarante preenchida com a do último arquivo salvo" +
      (cnpj.empty() ? std::string() : " (CNPJ " + cnpj + ")") +
      "; para outro declarante, digite por cima");
}

std::map<std::string, std::string> EditorCommands::Profile() const {
  std::map<std::string, std::string> out;
  for (const ProfileRow& row : DeclarantProfileRows(*form_)) {
    const std::string value = Trim((*tables_)[row.table].Value(row.key));
    if (!value.empty()) out[row.name] = value;
  }
  return out;
}

void EditorCommands::RememberTables() {
  tablesPrint_ = TablesPrint();
}

bool EditorCommands::Unsaved() const {
  if (unsaved_) return true;
  // Edits count from the defaults until the first "1.Novo" or file read.
  return (tablesPrint_ ? *tablesPrint_ : defaultsPrint_) != TablesPrint();
}

bool EditorCommands::TablesChanged() const {
  return tablesPrint_ && form_->Document() != nullptr && *tablesPrint_ != TablesPrint();
}

}  // namespace efin
