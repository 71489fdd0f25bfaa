#pragma once

#include "event_form.h"
#include "schema_package.h"
#include "form_layout.h"
#include "ledger.h"
#include "row_help.h"
#include "validator.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace efin {

// One finding of "Validar" as the window lists it. `table` and `key` name the row the value came
// from, when it came from one (empty otherwise).
struct ShownFinding {
  std::string severity;  // "Erro" or "Aviso"
  std::string where;  // "MesCaixa › MovOpFin › Conta[x] › InfoConta: NumConta", or the path
  std::string message;
  int line = 0;
  std::string table, key;
  std::vector<int> items;  // the item of each list page on the way to the row
  std::string path;        // the element path the finding is about ("" when none)
  validation::FindingKind kind = validation::FindingKind::kRule;
};

// One page on the way from the event tab to a table.
struct PageStep {
  std::string caption;
  bool list = false;
};

// What the commands need from the window; the Qt window and the tests each supply one.
class IEditorView {
 public:
  virtual ~IEditorView() = default;
  // The chosen path, or nothing when the user cancels.
  virtual std::optional<std::string> ChooseSaveFile(const std::string& proposedName) = 0;
  // `near`, when not empty, is a file to start at (the one shown): its folder, it selected.
  virtual std::optional<std::string> ChooseOpenFile(const std::string& near = "") = 0;
  // Brings page `index` of PageControl25 to the front (0 "Informações", 1 the event tab).
  virtual void ShowPage(int index) = 0;
  // Points WebBrowser1 at `path`.
  virtual void ShowFile(const std::string& path) = 0;
  // The ledger of the semester of the file just opened: the receipts it holds are offered where
  // a row quotes one.
  virtual void UseLedger(const filing::Ledger&) {}
  // Appends one finished line to Memo1.
  virtual void AppendLog(const std::string& line) = 0;
  // Replaces the list of findings on "Informações".
  virtual void ShowFindings(const std::vector<ShownFinding>& findings) = 0;
  // The certificate file and its password for "Assinar", or nothing when the user cancels.
  struct CertificateChoice {
    std::string path;
    std::string password;
  };
  virtual std::optional<CertificateChoice> ChooseCertificate() = 0;
  // "Assinar" of a document that has `errors` errors: whether to sign anyway.
  virtual bool ConfirmSignWithErrors(int errors) {
    (void)errors;
    return true;
  }
  // A failure the user must see where they look, beside its log line (a refused certificate).
  virtual void ShowProblem(const std::string& text) { (void)text; }
  // Replaces the form, its tables and pages with those of the editor's layout `version` and
  // rebinds the commands to them; false when the editor does not edit that version.
  virtual bool SwitchLayout(const std::string& version) {
    (void)version;
    return false;
  }
  // "2.Salvar" when the tables changed after "1.Novo": build the document again and save it, save
  // the one built before, or do nothing.
  enum class StaleTables { kRegenerate, kSaveBuilt, kCancel };
  virtual StaleTables AskStaleTables() { return StaleTables::kSaveBuilt; }
  // "Abrir" or "Carregar" over tables edited since they were last saved: whether to go on.
  virtual bool ConfirmDiscardEdits() { return true; }
  // Brings the page and row of `at` (its table, key and items) to the front.
  virtual void ShowRow(const ShownFinding& at) { (void)at; }
};

// A layout version as the "Leiaute" choice names it, with its state at the authority:
// "v1_0_1 (substituído)", "v1_2_1 (em produção)".
std::string EditionLabel(std::string_view event, std::string_view version);
// What "Validar" and the first start say of a document or editor in v1_0_1.
extern const char* const kSupersededNote;

// The current local time stamp, as the log shows it.
class ITimeStamp {
 public:
  virtual ~ITimeStamp() = default;
  virtual std::string Now() const = 0;
};

// The log lines of the system, without their time stamp.
namespace loglines {
std::string NovoOk(const std::string& nomeEvento);
std::string NovoFailed(const std::string& nomeEvento);
std::string SalvarOk(const std::string& nomeEvento, const std::string& path);
std::string SalvarFailed();
std::string AbrirOk(const std::string& nomeEvento);
std::string AbrirFailed(const std::string& nomeEvento);
// `version`: the layout version of the document checked ("" when it names none we know).
std::string ValidarSummary(const std::string& nomeEvento, const std::string& version, int errors,
                           int warnings);
std::string ValidarFailed(const std::string& nomeEvento);
// The form now edits layout `version` (chosen by the user or by the file opened).
std::string LayoutChosen(const std::string& nomeEvento, const std::string& version);
// Values typed in the edition left that the one chosen has no place for, by element.
std::string NotCarried(const std::string& version, const std::vector<std::string>& elements);
std::string ValidarNothing();
// "1.Novo" changed `count` values beyond trimming them (listed as warnings).
std::string NovoCleaned(int count);
std::string NovoErrors(int count);
// "Validar", "Assinar" and "2.Salvar" act on the document "1.Novo" built; the tables changed since.
std::string TablesChanged();
// "Limpar Campos" set `count` values to "0".
std::string Cleared(int count);
std::string AssinarOk(const std::string& nomeEvento, const std::string& titular,
                      const std::string& validoAte);
std::string AssinarFailed(const std::string& nomeEvento, const std::string& motivo);
// What the semester's ledger beside a file opened says of it ("" state: the ledger does not
// know the file, so it was not sent).
std::string LedgerState(const std::string& state);
std::string LedgerUnreadable(const std::string& why);
}  // namespace loglines

// The commands of the event tab. Each failure becomes its log line (and why); no exception
// leaves a command, and what a command did before failing stays done.
class EditorCommands {
 public:
  EditorCommands(const FormSpec& spec, IEventForm& form, FieldTables& tables, IEditorView& view,
                 const ITimeStamp& clock);

  void Novo();    // "1.Novo" (NovoClick)
  void Abrir();   // "Abrir" (AbrirClick): loads, or only shows the file
  void Salvar();  // "2.Salvar" (SalvarClick)
  // "Carregar", in forms whose "Abrir" only shows the file: loads it into every table and list,
  // or changes nothing when it cannot.
  void Carregar();
  void LimparCampos();  // "Limpar Campos" (LimparCamposClick)
  // "Colar itens": a block copied from a spreadsheet (tab-separated, its first row the keys of
  // the list page's tables) becomes one new item of `list` per row; logs how many, and the keys
  // the page does not have. Text that is no such block changes nothing and says why.
  void PasteItems(int list, const std::string& text);
  // "Gerar Id": the event's id in the layout's shape ("ID" and 18 digits, from the one maker of
  // ids; never the one the row holds), written into the id row and logged.
  void GerarId();
  // "Validar": the file of the last "Abrir" when that failed and was the last command, or when
  // it only showed the file; else the current document. Changes neither the tables nor the
  // document.
  void Validar();
  // "Assinar": signs DocEvento with a certificate the user chooses; the signed document is shown
  // once it is saved. Cancelling leaves no trace.
  void Assinar();
  // Works on another form and its tables from now on (a switch of layout version). The document
  // of the form before is gone: nothing is left unsaved.
  void Rebind(const FormSpec& spec, IEventForm& form, FieldTables& tables);
  // Logs the layout version the form now edits.
  // `notCarried`: the elements whose values the switch could not take along.
  void LayoutChosen(const std::vector<std::string>& notCarried = {});
  // The declarant's identification remembered from the last file saved (by the names of
  // DeclarantProfileRows): put in the form's rows as it starts, where it counts as their
  // defaults, and said in the log.
  void UseProfile(const std::map<std::string, std::string>& profile);
  // The identification the tables hold now, to be remembered (empty rows left out).
  std::map<std::string, std::string> Profile() const;
  // Logs a line of the window's own (time-stamped like the commands' lines).
  void Note(const std::string& text) { Log(text); }
  // Whether the document was built, loaded, signed or changed since it was last saved, or the
  // tables were edited since "1.Novo" or a file was read into them (or since the window
  // opened, before either).
  bool Unsaved() const;
  // Whether a document was built, loaded, signed or changed and not saved, or the tables were
  // edited after it was built (what a switch of layout version, which carries the tables'
  // values along, would lose).
  bool DocumentUnsaved() const { return unsaved_ || TablesChanged(); }
  // Whether the tables differ from what they held at the last "1.Novo" or reading of a file.
  bool TablesChanged() const;
  // The file the document was last read from or saved to ("" after "1.Novo"); else the file
  // "Abrir" last only showed.
  const std::string& CurrentFile() const { return currentFile_.empty() ? shownFile_ : currentFile_; }
  // The authority's schema package used by "Validar" (null: none). Not owned.
  void SetSchemaPackage(validation::SchemaPackage* package) { package_ = package; }
  // Where each row's value goes, so that a finding about a missing element leads to the row
  // where it is filled. Forgotten by Rebind.
  void SetRowHelps(const RowHelps& helps);

 private:
  void Log(const std::string& text);
  // Brings the row to the front (a failed "1.Novo" or "Carregar" shows where to mend).
  void ShowRow(const IEventForm::RowRef& row);
  bool novoFailed_ = false;       // the last "1.Novo" failed: its document is not saved
  std::string shownFile_;         // the file "Abrir" last only showed
  std::size_t defaultsPrint_ = 0;  // the tables as the form starts them
  // "Abrir" and "Carregar": chooses a file, reads it with `load` (null: only shows it), shows it
  // and logs.
  void OpenFile(void (IEventForm::*load)(FieldTables&, const std::string&));
  std::vector<ShownFinding> Shown(const std::vector<validation::Finding>& findings,
                                  bool fromDocument) const;
  const FormSpec* spec_ = nullptr;
  IEventForm* form_ = nullptr;
  FieldTables* tables_ = nullptr;
  IEditorView& view_;
  const ITimeStamp& clock_;
  validation::SchemaPackage* package_ = nullptr;
  bool unsaved_ = false;
  std::string currentFile_;
  std::vector<ShownFinding> shown_;         // the findings of the last "Validar"
  std::vector<ShownFinding> cleaned_;       // what the last "1.Novo" changed in the values
  // The finding list's place of the row `table`/`key` (the pages on the way, then the key).
  std::string Where(std::string_view table, std::string_view key,
                    const std::vector<int>& items) const;
  std::optional<std::size_t> tablesPrint_;  // the tables at the last "1.Novo" or reading
  std::size_t TablesPrint() const;
  void RememberTables();
  // The file "Validar" checks instead of the document: one "Abrir" only showed, or one it failed
  // to read (and why).
  struct OpenedFile {
    std::string path;
    std::optional<std::string> failure;
  };
  std::optional<OpenedFile> openedFile_;
  std::map<std::string, std::vector<PageStep>, std::less<>> pagePaths_;  // table -> pages
  // Element path without indices ("evtMovOpFin/ideDeclarado/NomeDeclarado") -> table and key.
  std::map<std::string, std::pair<std::string, std::string>, std::less<>> rowsByPath_;
  // The row where the missing element of `f` is filled, with the items of its neighbours.
  void LeadToMissing(const validation::Finding& f, ShownFinding& shown) const;
};

}  // namespace efin
