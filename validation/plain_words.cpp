/*
 * Turns a rule's pattern and facets into Portuguese, for two uses: the end of a finding's sentence
 * and the help shown beside a value. Both rest on the same two lookups, DigitClass for patterns
 * that are a list of single digits and Known for formats kept in a table, so a pattern is worded
 * from one place. HelpOf fills a ValueHelp from a rule, taking the most telling source it finds,
 * and ValueHelp::Line joins the parts into one line of text.
 */
#include "plain_words.h"

#include "countries.h"
#include "editions.h"

#include <algorithm>

namespace efin::validation {
namespace {

// The layout's formats that are not a list of codes: the sentence of a finding and the short
// form of a hint.
struct KnownPattern {
  // `wants` must read on after "<nome> deve ", so it opens with an infinitive; `format` follows
  // "Formato: " and is a noun or an example.
  std::string_view pattern, wants, format;
};
// Entries are found by equal text, so the order here doesn't matter, but a pattern written another
// way, even if it accepts the same values, isn't found. Examples have to fit their own pattern:
// 1234-56-789-1234-567890 has groups of 4, 2, 3, 4 and 6 digits.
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

// Compares the pattern's text and never runs it as an expression. The pointer leads into the
// constant table and stays valid; null means the pattern has no entry.
const KnownPattern* Known(const std::string& pattern) {
  for (const KnownPattern& k : kKnownPatterns)
    if (k.pattern == pattern) return &k;
  return nullptr;
}

// The digits of a pattern that is one class of single digits ("[1|2|3]", "[1;3;5]", "[0]").
std::vector<char> DigitClass(const std::string& pattern) {
  std::vector<char> digits;
  // From index 1 on, the first character that is neither a digit nor a separator must be the
  // closing bracket. "[1|2|3]" stops at index 6, its last, and goes on; "[0-9]" stops at the
  // hyphen and gives an empty list, so ranges are not taken for a list of codes.
  if (pattern.size() < 3 || pattern.front() != '[' || pattern.back() != ']' ||
      pattern.find_first_not_of("0123456789|;", 1) != pattern.size() - 1)
    return digits;
  for (char c : pattern)
    if (c >= '0' && c <= '9') digits.push_back(c);
  return digits;
}

}  // namespace

// The last of several digits is joined with " ou " and the earlier ones with commas: "[1|2|3]"
// gives "ser 1, 2 ou 3", and "[0]" gives "ser 0".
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

// Must use the same lookups as PatternWants. ValueProblem relies on the answer to decide whether a
// pattern is reported ahead of the lengths.
bool PatternHasWords(const std::string& pattern) {
  return !DigitClass(pattern).empty() || Known(pattern) != nullptr;
}

ValueHelp HelpOf(const core::LayoutRule& rule, std::string_view path) {
  ValueHelp help;
  help.required = rule.min >= 1;
  help.meaning = rule.help;
  std::vector<std::string> codes = rule.enumeration;
  // An enumeration wins; the digits of the pattern serve as codes only when the rule lists none.
  if (codes.empty())
    for (char digit : DigitClass(rule.pattern)) codes.emplace_back(1, digit);
  // Without a path the element's bare name is used to look up what a code means.
  const std::string full = path.empty() ? rule.name : std::string(path);
  for (const std::string& value : codes) help.codes.push_back({value, layouts::CodeMeaning(full, value)});
  help.country = rule.kind == core::ValueKind::kCountry;
  // Decided before the formats below, which would describe a country by its length alone. The
  // rule's own help text is kept, and "País" only fills a gap.
  if (help.country) {
    if (help.meaning.empty()) help.meaning = "País";
    help.format = "código ISO de duas letras maiúsculas, como BR";
    return help;
  }
  // A list of codes already shows what may be typed, so no format is added to it.
  if (!help.codes.empty()) return help;
  // Comes before the type and the lengths because it says more: anoMesCaixa, with length=6, would
  // otherwise read "6 caracteres" instead of "AAAAMM, como 201601".
  if (const KnownPattern* k = Known(rule.pattern)) {
    help.format = k->format;
    return help;
  }
  switch (rule.type) {
    case core::ValueType::kDate:
      help.format = "AAAA-MM-DD, como 2016-01-31";
      return help;
    case core::ValueType::kDateTime:
      help.format = "AAAA-MM-DDThh:mm:ss, como 2026-07-31T14:05:09";
      return help;
    case core::ValueType::kInt:
    case core::ValueType::kInteger:
      help.format = "número inteiro";
      return help;
    case core::ValueType::kUnsignedInt:
    case core::ValueType::kUnsignedByte:
    case core::ValueType::kUnsignedLong:
      help.format = "número inteiro, só dígitos";
      // A totalDigits of 9 adds " (até 9 dígitos)", and 1 has its own singular wording.
      if (rule.totalDigits > 0)
        help.format += rule.totalDigits == 1 ? " (um dígito)"
                                              : " (até " + std::to_string(rule.totalDigits) +
                                                    " dígitos)";
      return help;
    default:
      break;
  }
  // An exact length makes the other two bounds needless. Zero and negative values both count as no
  // bound here.
  if (rule.length > 0) {
    help.format = std::to_string(rule.length) + " caracteres";
  } else if (rule.maxLength > 0) {
    // A minimum of 1 isn't worth saying, so 1 to 100 reads "até 100 caracteres", while 14 to 14
    // reads "de 14 a 14 caracteres".
    help.format = rule.minLength > 1 ? "de " + std::to_string(rule.minLength) + " a " +
                                           std::to_string(rule.maxLength) + " caracteres"
                                     : "até " + std::to_string(rule.maxLength) + " caracteres";
  }
  // A pattern with no words is shown as it is, after the length if there is one. Numbers and dates
  // have returned by now, so theirs never appears.
  if (!rule.pattern.empty()) help.format += (help.format.empty() ? "" : "; ") + rule.pattern;
  return help;
}

// Empty parts are skipped and the rest joined with ". ". With no meaning or format, codes 1 and 2
// without meanings, and a required value, the line is "Valores: 1, 2. Obrigatório". The closing
// word is always added, so the line is never empty.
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

// The core:: qualifier is needed: without it the function would call itself.
const std::vector<std::pair<std::string_view, std::string_view>>& CountryNames() {
  return core::CountryNames();
}

}  // namespace efin::validation
