#include "plain_words.h"

#include "editions.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace efin::validation {
namespace {

// The layout's formats that are not a list of codes: the sentence of a finding and the short
// form of a hint.
struct KnownPattern {
  std::string_view pattern, wants, format;
};
constexpr KnownPattern kKnownPatterns[] = {
    {"[0-9]{1,19}[,][0-9]{2}",
     "estar no formato 15000,00: dígitos, vírgula e dois decimais, sem ponto de milhar",
     "15000,00 — dígitos, vírgula e dois decimais, sem ponto de milhar"},
    {"[-]{0,1}[0-9]{1,19}[,][0-9]{2}",
     "estar no formato 15000,00 ou -15000,00: dígitos, vírgula e dois decimais, sem ponto de "
     "milhar",
     "15000,00 ou -15000,00 — dígitos, vírgula e dois decimais, sem ponto de milhar"},
    {"[0-9]{1,18}[-][0-9]{2}[-][0-9]{3}[-][0-9]{4}[-][0-9]{1,18}",
     "ser um número de recibo: cinco grupos de dígitos separados por hífen, como "
     "1234-56-789-1234-567890",
     "número de recibo, como 1234-56-789-1234-567890"},
    {"20([0-9][0-9])(0[1-9]|1[0-3])",
     "estar no formato AAAAMM: o ano (20AA) e o mês com dois dígitos, como 201601",
     "AAAAMM, como 201601"},
    {"20([0-9][0-9])", "ser o ano com quatro dígitos, como 2016", "AAAA, como 2016"},
    {"[0-9]{1,21}", "ter só dígitos (até 21)", "só dígitos, até 21"},
    {"[0-9]{1,2}", "ter só dígitos (um ou dois)", "um ou dois dígitos"},
};

const KnownPattern* Known(const std::string& pattern) {
  for (const KnownPattern& k : kKnownPatterns)
    if (k.pattern == pattern) return &k;
  return nullptr;
}

// The digits of a pattern that is one class of single digits ("[1|2|3]", "[1;3;5]", "[0]").
std::vector<char> DigitClass(const std::string& pattern) {
  std::vector<char> digits;
  if (pattern.size() < 3 || pattern.front() != '[' || pattern.back() != ']' ||
      pattern.find_first_not_of("0123456789|;", 1) != pattern.size() - 1)
    return digits;
  for (char c : pattern)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// What an element holds, by element name (any case), where the layout makes it plain; names not
// here get the format and the codes only. The codes' meanings are the layouts' table
// (layouts/codes.txt); the few here are for names that table does not reach.
struct Meaning {
  std::string_view text;
  std::vector<std::pair<char, std::string_view>> codes;
};
const std::map<std::string, Meaning>& Meanings() {
  static const std::map<std::string, Meaning> meanings = {
      {"indretificacao", {"Indicativo de retificação", {}}},
      {"tpamb", {"Ambiente de destino", {}}},
      {"aplicemi", {"Aplicativo que emitiu o evento", {}}},
      {"nrrecibo", {"Número do recibo do evento que este retifica (só numa retificação)", {}}},
      {"nrreciboevento", {"Número do recibo do evento a excluir", {}}},
      {"veraplic", {"Versão do aplicativo que gerou o evento", {}}},
      {"cnpjdeclarante", {"CNPJ do declarante (14 dígitos)", {}}},
      {"cnpj", {"CNPJ (14 dígitos)", {}}},
      {"cpf", {"CPF (11 dígitos)", {}}},
      {"giin", {"GIIN, o número de identificação junto ao FATCA (XXXXXX.XXXXX.XX.999)", {}}},
      {"tpni", {"Tipo do número de identificação", {{'1', "CPF"}, {'2', "CNPJ"}}}},
      {"nideclarado", {"Número de identificação do declarado", {}}},
      {"nomedeclarado", {"Nome do declarado", {}}},
      {"datanasc", {"Data de nascimento", {}}},
      {"dtinicio", {"Primeiro dia do período", {}}},
      {"dtfim", {"Último dia do período", {}}},
      {"anomescaixa", {"Ano e mês do caixa", {}}},
      {"anocaixa", {"Ano do caixa", {}}},
      {"sitespecial", {"Situação especial do declarante", {}}},
      {"reportavel", {"Se há reportáveis", {{'0', "não"}, {'1', "sim"}}}},
      {"enderecolivre", {"Endereço em texto livre", {}}},
      {"municipio", {"Município (código do IBGE)", {}}},
      {"moeda", {"Moeda (código ISO 4217 de três letras, como BRL)", {}}},
      {"numconta", {"Número da conta", {}}},
      {"tpconta", {"Tipo da conta", {}}},
      {"subtpconta", {"Subtipo da conta", {}}},
      {"tpdeclarado", {"Tipo do declarado", {}}},
      {"nomepatrocinado", {"Nome do patrocinado", {}}},
      {"nomeintermediario", {"Nome do intermediário", {}}},
      {"quantarqtrans", {"Quantidade de arquivos de movimento transmitidos no mês", {}}},
      {"uf", {"Estado (sigla, como SP)", {}}},
      {"cep", {"CEP (8 dígitos)", {}}},
  };
  return meanings;
}

bool IsCountryName(const std::string& lower) {
  return lower == "pais" || lower == "paisresidencia" || lower == "paisemissaonif" ||
         lower == "paisemissao";
}

}  // namespace

std::string PatternWants(const std::string& pattern) {
  const std::vector<char> digits = DigitClass(pattern);
  if (!digits.empty()) {
    std::string out = "ser ";
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0) out += i + 1 == digits.size() ? " ou " : ", ";
      out += digits[i];
    }
    return out;
  }
  if (const KnownPattern* k = Known(pattern)) return std::string(k->wants);
  return "seguir o padrão " + pattern;
}

bool PatternHasWords(const std::string& pattern) {
  return !DigitClass(pattern).empty() || Known(pattern) != nullptr;
}

ValueHelp HelpOf(const core::LayoutRule& rule, std::string_view path) {
  ValueHelp help;
  help.required = rule.min >= 1;
  const std::string lower = Lower(rule.name);
  const auto meaning = Meanings().find(lower);
  if (meaning != Meanings().end()) help.meaning = meaning->second.text;
  std::vector<std::string> codes = rule.enumeration;
  if (codes.empty())
    for (char digit : DigitClass(rule.pattern)) codes.emplace_back(1, digit);
  const std::string full = path.empty() ? rule.name : std::string(path);
  for (const std::string& value : codes) {
    Code code{value, layouts::CodeMeaning(full, value)};
    if (code.meaning.empty() && meaning != Meanings().end() && value.size() == 1)
      for (const auto& [digit, text] : meaning->second.codes)
        if (digit == value[0]) code.meaning = text;
    help.codes.push_back(std::move(code));
  }
  help.country = IsCountryName(lower) && (rule.length == 2 || rule.maxLength == 2);
  if (help.country) {
    if (help.meaning.empty()) help.meaning = "País";
    help.format = "código ISO de duas letras maiúsculas, como BR";
    return help;
  }
  if (!help.codes.empty()) return help;
  if (const KnownPattern* k = Known(rule.pattern)) {
    help.format = k->format;
    return help;
  }
  switch (rule.type) {
    case core::ValueType::kDate:
      help.format = "AAAA-MM-DD, como 2016-01-31";
      return help;
    case core::ValueType::kUnsignedInt:
    case core::ValueType::kUnsignedByte:
    case core::ValueType::kUnsignedLong:
      help.format = "número inteiro, só dígitos";
      if (rule.totalDigits > 0)
        help.format += rule.totalDigits == 1 ? " (um dígito)"
                                              : " (até " + std::to_string(rule.totalDigits) +
                                                    " dígitos)";
      return help;
    default:
      break;
  }
  if (rule.length > 0) {
    help.format = std::to_string(rule.length) + " caracteres";
  } else if (rule.maxLength > 0) {
    help.format = rule.minLength > 1 ? "de " + std::to_string(rule.minLength) + " a " +
                                           std::to_string(rule.maxLength) + " caracteres"
                                     : "até " + std::to_string(rule.maxLength) + " caracteres";
  }
  if (!rule.pattern.empty()) help.format += (help.format.empty() ? "" : "; ") + rule.pattern;
  return help;
}

std::string ValueHelp::Line() const {
  std::string line = meaning;
  auto add = [&line](const std::string& part) {
    if (part.empty()) return;
    if (!line.empty()) line += ". ";
    line += part;
  };
  if (!format.empty()) add("Formato: " + format);
  if (!codes.empty()) {
    std::string values = "Valores: ";
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (i > 0) values += ", ";
      values += codes[i].value;
      if (!codes[i].meaning.empty()) values += " = " + codes[i].meaning;
    }
    add(values);
  }
  add(required ? "Obrigatório" : "Opcional");
  return line;
}

const std::vector<std::pair<std::string_view, std::string_view>>& CountryNames() {
  static const std::vector<std::pair<std::string_view, std::string_view>> names = {
#include "country_names.inc"
  };
  return names;
}

}  // namespace efin::validation
