#include "commands.h"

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
  view_.AppendLog(clock_.Now() + text);
}

void EditorCommands::Novo() {
  try {
    form_.Novo(tables_);
    Log(loglines::NovoOk(spec_.nomeEvento));
  } catch (...) {
    Log(loglines::NovoFailed(spec_.nomeEvento));
  }
}

void EditorCommands::Abrir() {
  try {
    const auto path = view_.ChooseOpenFile();
    if (!path) return;
    view_.ShowPage(0);
    if (form_.Loads()) form_.Abrir(tables_, *path);
    view_.ShowFile(*path);
    Log(loglines::AbrirOk(spec_.nomeEvento));
  } catch (...) {
    Log(loglines::AbrirFailed(spec_.nomeEvento));
  }
}

void EditorCommands::Salvar() {
  try {
    const auto path = view_.ChooseSaveFile(tables_[kIdTable].Value("Id") + spec_.fileSuffix);
    if (!path) return;
    view_.ShowPage(0);
    core::TXMLDocument* doc = form_.Document();
    if (doc == nullptr) throw core::XmlError("no event document yet");
    doc->SaveToFile(*path);
    view_.ShowFile(*path);
    Log(loglines::SalvarOk(spec_.nomeEvento, *path));
  } catch (...) {
    Log(loglines::SalvarFailed());
  }
}

void EditorCommands::LimparCampos() {
  view_.ShowPage(1);
  for (auto& [name, table] : tables_.All())
    for (int row = 0; row < table.RowCount(); ++row) table.SetValue(table.Key(row), "0");
}

}  // namespace efin
