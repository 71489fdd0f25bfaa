// The log lines of the editors' commands, as the windows show them (after the time stamp).
#include "commands.h"

#include <string>
#include <vector>

namespace efin {

namespace loglines {
// The leading " - " sets the text apart from the time stamp, which is put before it when the line
// is logged.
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
// An empty state is a meaningful input: the ledger does not know the file, so the line says it was
// not sent instead of ending after the colon.
std::string LedgerState(const std::string& state) {
  return " - Livro de recibos: " + (state.empty() ? "não enviado (nenhum lote o levou)" : state);
}
std::string LedgerUnreadable(const std::string& why) {
  return " - Livro de recibos: não foi possível lê-lo (" + why + ")";
}
// Sends the user to "Validar" because, after a failed "Abrir", that command checks the file that
// failed and not the current document.
std::string AbrirFailed(const std::string& nome) {
  return " - Erro ao tentar carregar arquivo de " + nome +
         "! Selecione a opção \"Validar\" para mais informações";
}
std::string ValidarSummary(const std::string& nome, const std::string& version, int errors,
                           int warnings) {
  // Warnings alone are enough to lose the "válido" line: 0 errors and 1 warning give "0 erro(s), 1
  // aviso(s)". An unknown version drops the parenthesis only in that counted form; here the
  // version is appended as it is.
  if (errors == 0 && warnings == 0) return " - " + nome + " válido conforme o leiaute " + version;
  return " - Validação de " + nome + (version.empty() ? "" : " (leiaute " + version + ")") + ": " +
         std::to_string(errors) + " erro(s), " + std::to_string(warnings) + " aviso(s)";
}
std::string LayoutChosen(const std::string& nome, const std::string& version) {
  return " - " + nome + " no leiaute " + version;
}
std::string NotCarried(const std::string& version, const std::vector<std::string>& elements) {
  std::string names;
  // The separator goes before each name but the first, so {"A", "B"} reads "A, B". An empty list
  // leaves nothing after the colon, so call this only when something was left behind.
  for (const std::string& e : elements) names += (names.empty() ? "" : ", ") + e;
  return " - não cabem no leiaute " + version + " e ficaram para trás: " + names;
}
std::string ValidarFailed(const std::string& nome) {
  return " - Erro ao tentar validar " + nome + "!";
}
std::string AssinarOk(const std::string& nome, const std::string& titular,
                      const std::string& validoAte) {
  return " - " + nome + " assinado com o certificado de " + titular + " (válido até " + validoAte +
         ")!";
}
// `motivo` goes into the line unchanged, so it must already be text fit for the user.
std::string AssinarFailed(const std::string& nome, const std::string& motivo) {
  return " - Erro ao tentar assinar " + nome + ": " + motivo;
}
std::string Cleared(int count) {
  return "Campos limpos: " + std::to_string(count) + " valores";
}
std::string TablesChanged() {
  return " - As tabelas mudaram depois de \"1.Novo\": clique em \"1.Novo\" para incluir as "
         "mudanças no documento.";
}
// The count is not tested here: zero would still produce a line, so the caller decides whether
// there is anything to report. The same holds for NovoErrors and Cleared.
std::string NovoCleaned(int count) {
  return " - A limpeza mudou " + std::to_string(count) +
         " valor(es) (cortados ou sem acentos e caracteres não admitidos): veja os avisos em "
         "\"Informações\".";
}
std::string NovoErrors(int count) {
  return " - O documento tem " + std::to_string(count) +
         " erro(s): clique em \"Validar\" para vê-los antes de assinar e enviar.";
}
std::string ValidarNothing() {
  return " - Nada a validar: clique em \"1.Novo\" ou \"Abrir\" antes de \"Validar\".";
}
}  // namespace loglines

}  // namespace efin
