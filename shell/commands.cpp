/*
 * Carries out an editor's commands to create, open, save and clear, between the field tables, the
 * form's document and the view. Creating, opening and saving run inside Guarded, whose result
 * picks the success or failure line for the log. Saving writes the document and not the tables, so
 * values edited since the last "Novo" reach the file only after another one.
 */
#include "commands.h"

#include <new>

namespace efin {

namespace loglines {
std::string NovoOk(const std::string& nome) {
  return " - " + nome + " gerado com Sucesso! Clique em \"Salvar\" para gerar o arquivo XML " +
         "referente a " + nome + ".";
}
std::string NovoFailed(const std::string& nome) {
  return " - Erro ao tentar gerar " + nome + "!";
}
std::string SalvarOk(const std::string& nome, const std::string& path) {
  return " - Arquivo de " + nome + "(" + path + ") salvo com sucesso!";
}
std::string SalvarFailed() {
  return " - Erro ao tentar Salvar Nota Fiscal Eletronica!";
}
std::string AbrirOk(const std::string& nome) {
  return " - Arquivo de " + nome + " carregado com sucesso!";
}
std::string AbrirFailed(const std::string& nome) {
  return " - Erro ao tentar carregar arquivo de " + nome +
         "! Selecione a opção \"Validar\" para mais informações";
}
}  // namespace loglines

EditorCommands::EditorCommands(const FormSpec& spec, IEventForm& form, FieldTables& tables,
                               IEditorView& view, const ITimeStamp& clock)
    : spec_(spec), form_(form), tables_(tables), view_(view), clock_(clock) {}

void EditorCommands::Log(const std::string& text) {
  // The texts of loglines begin with " - ", which sets them apart from the time stamp put directly
  // before.
  view_.AppendLog(clock_.Now() + text);
}

namespace {
// The one guard of every command: a failure of our error family (or exhausted memory) becomes
// the command's failure line; anything else is a bug and goes on up.
template <class Body>
bool Guarded(Body body) {
  // Steps done before a failure are not undone; the caller learns only that the body did not
  // finish.
  try {
    body();
    return true;
  } catch (const Error&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}
}  // namespace

void EditorCommands::Novo() {
  const bool ok = Guarded([&] { form_.Novo(tables_); });
  Log(ok ? loglines::NovoOk(spec_.nomeEvento) : loglines::NovoFailed(spec_.nomeEvento));
}

void EditorCommands::Abrir() {
  std::optional<std::string> path;
  const bool ok = Guarded([&] {
    path = view_.ChooseOpenFile();
    if (!path) return;
    view_.ShowPage(0);
    if (form_.Loads()) form_.Abrir(tables_, *path);
    view_.ShowFile(*path);
  });
  // A closed dialog leaves ok true and the path empty, and logs nothing. A failure inside the
  // dialog still logs.
  if (ok && !path) return;
  Log(ok ? loglines::AbrirOk(spec_.nomeEvento) : loglines::AbrirFailed(spec_.nomeEvento));
}

void EditorCommands::Salvar() {
  std::optional<std::string> path;
  const bool ok = Guarded([&] {
    const TFieldTable& strip = tables_[spec_.strip.name];
    // Suggests the strip's first value plus the suffix as file name, or the suffix alone when the
    // strip has no rows.
    const std::string name = strip.RowCount() > 0 ? strip.ValueAt(0) : std::string();
    path = view_.ChooseSaveFile(name + spec_.fileSuffix);
    if (!path) return;
    view_.ShowPage(0);
    core::TXMLDocument* doc = form_.Document();
    if (doc == nullptr) throw core::XmlError("no event document yet");
    doc->SaveToFile(*path);
    view_.ShowFile(*path);
  });
  if (ok && !path) return;
  Log(ok ? loglines::SalvarOk(spec_.nomeEvento, *path) : loglines::SalvarFailed());
}

void EditorCommands::LimparCampos() {
  view_.ShowPage(1);
  // Writes "0", not an empty text, and touches only the tables; the current document keeps its
  // values.
  for (auto& [name, table] : tables_.All())
    for (int row = 0; row < table.RowCount(); ++row) table.SetValue(table.Key(row), "0");
}

}  // namespace efin
