#include "facet_checks.h"

#include "checks.h"
#include "plain_words.h"

#include <algorithm>

namespace efin::validation::detail {

using Rule = core::LayoutRule;
using core::ValueType;


std::size_t Characters(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string Quoted(std::string_view value) {
  std::string v(value.substr(0, 60));
  if (value.size() > 60) v += "…";
  return "'" + v + "'";
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view Collapsed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string ValueProblem(const Rule& rule, std::string_view value) {
  const std::string& name = rule.name;
  // libxml2's validator, the authority's, reads a number or a date with blanks around it only
  // when a pattern restricts it; "Validar" reads it the same way.
  std::string_view v = rule.pattern.empty() ? value : Collapsed(value);
  switch (rule.type) {
    case ValueType::kUnsignedInt:
    case ValueType::kUnsignedByte:
    case ValueType::kUnsignedLong: {
      // Digits only, as libxml2's validator (and so the authority's) reads them: no sign, no
      // blanks around.
      const std::string_view digits = v;
      if (!AllDigits(digits))
        return name + " deve ser um número inteiro, só dígitos (sem sinal, ponto ou vírgula); " +
               "encontrado " + Quoted(value);
      const auto significant = digits.find_first_not_of('0');
      const std::string_view number =
          significant == std::string_view::npos ? "0" : digits.substr(significant);
      const std::string_view limit = rule.type == ValueType::kUnsignedByte ? "255"
                                     : rule.type == ValueType::kUnsignedInt
                                         ? "4294967295"
                                         : "18446744073709551615";
      if (number.size() > limit.size() || (number.size() == limit.size() && number > limit))
        return name + " deve ser no máximo " + std::string(limit) + "; encontrado " + Quoted(value);
      if (rule.totalDigits > 0 && static_cast<int>(number.size()) > rule.totalDigits)
        return name + " deve ter no máximo " + std::to_string(rule.totalDigits) +
               " dígito(s); encontrado " + Quoted(value);
      break;
    }
    case ValueType::kDate:
      if (!IsCalendarDate(v))
        return name + " deve ser uma data do calendário no formato AAAA-MM-DD, como 2016-01-31; " +
               "encontrado " + Quoted(value);
      break;
    default:
      break;
  }
  if (!rule.enumeration.empty() &&
      std::find(rule.enumeration.begin(), rule.enumeration.end(), v) == rule.enumeration.end()) {
    std::string codes;
    for (const std::string& code : rule.enumeration) codes += (codes.empty() ? "" : ", ") + code;
    return name + " deve ser um destes códigos: " + codes + "; encontrado " + Quoted(value);
  }
  // A format the clerk knows by its words says more than its length does.
  const bool matches =
      !rule.regex || xmlRegexpExec(rule.regex.get(),
                                   reinterpret_cast<const xmlChar*>(std::string(v).c_str())) == 1;
  if (!matches && PatternHasWords(rule.pattern))
    return name + " deve " + PatternWants(rule.pattern) + "; encontrado " + Quoted(value);
  const int chars = static_cast<int>(Characters(value));
  if (rule.length >= 0 && chars != rule.length)
    return name + " deve ter " + std::to_string(rule.length) + " caractere(s); encontrado " +
           Quoted(value);
  if (rule.minLength >= 0 && chars < rule.minLength)
    return chars == 0 ? name + " não pode ser vazio"
                      : name + " deve ter ao menos " + std::to_string(rule.minLength) +
                            " caractere(s); encontrado " + Quoted(value);
  if (rule.maxLength >= 0 && chars > rule.maxLength)
    return name + " deve ter no máximo " + std::to_string(rule.maxLength) +
           " caractere(s); encontrado " + Quoted(value) + " com " + std::to_string(chars);
  if (!matches) return name + " deve " + PatternWants(rule.pattern) + "; encontrado " + Quoted(value);
  return "";
}

}  // namespace efin::validation::detail
