/*
 * Holds one value against one layout rule and returns the first problem as a Portuguese sentence
 * that opens with the rule's name, or an empty string. ValueProblem looks at the type first, then
 * the listed codes, the pattern and the lengths, and the first check that fails returns, so a
 * value with two problems gets one sentence. Quotes and character counts use the value as it came,
 * while codes and pattern are compared with a view that may have lost its outer blanks. No state
 * is kept between calls.
 */
#include "facet_checks.h"

#include "checks.h"
#include "plain_words.h"

#include <algorithm>
#include <cctype>

namespace efin::validation::detail {

using Rule = core::LayoutRule;
using core::ValueType;


// A byte whose top two bits are 10 continues a UTF-8 character, so leaving those out counts the
// characters: "é" is the two bytes C3 A9 and adds one.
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

// The empty test is needed because find_first_not_of also gives npos for an empty string, which
// would then pass as a number.
bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// xs:dateTime as XML Schema writes it: a calendar date, 'T', hh:mm:ss with optional fractions,
// and an optional zone (Z or +hh:mm / -hh:mm).
static bool IsDateTime(std::string_view v) {
  // The size test must come first: it makes v[10] and the fixed positions up to 18, read below,
  // valid.
  if (v.size() < 19 || v[10] != 'T' || !IsCalendarDate(v.substr(0, 10))) return false;
  // Reads the two digits at `at` and tests them against an upper bound. It doesn't check the size,
  // so each caller must know that at + 1 is inside the value.
  auto two = [&](std::size_t at, int most) {
    return std::isdigit(static_cast<unsigned char>(v[at])) &&
           std::isdigit(static_cast<unsigned char>(v[at + 1])) &&
           (v[at] - '0') * 10 + (v[at + 1] - '0') <= most;
  };
  if (!two(11, 23) || v[13] != ':' || !two(14, 59) || v[16] != ':' || !two(17, 59)) return false;
  std::size_t at = 19;
  if (at < v.size() && v[at] == '.') {
    const std::size_t digits = v.find_first_not_of("0123456789", at + 1);
    if (digits == at + 1) return false;
    at = digits == std::string_view::npos ? v.size() : digits;
  }
  // Nothing after the seconds or their fraction: the zone is optional.
  if (at == v.size()) return true;
  if (v.substr(at) == "Z") return true;
  // A numeric zone such as "-03:00" takes exactly six characters. Testing the size before anything
  // else keeps the reads up to at + 5 inside the value.
  return v.size() - at == 6 && (v[at] == '+' || v[at] == '-') && two(at + 1, 14) &&
         v[at + 3] == ':' && two(at + 4, 59);
}

// Trims the two ends only; blanks between characters stay. The result is a view into `s`, so it
// must not outlive the text behind it, and a value of nothing but blanks comes back empty.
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
      // Leading zeros don't change a number, so they are dropped before the size is judged. An
      // all-zero value has no significant digit and becomes "0"; without that case substr would be
      // called with npos and throw.
      const auto significant = digits.find_first_not_of('0');
      const std::string_view number =
          significant == std::string_view::npos ? "0" : digits.substr(significant);
      const std::string_view limit = rule.type == ValueType::kUnsignedByte ? "255"
                                     : rule.type == ValueType::kUnsignedInt
                                         ? "4294967295"
                                         : "18446744073709551615";
      // The comparison is made on text, so a value of any length can't overflow. A longer number
      // is larger, and between equal lengths alphabetical order is numeric order: for a limit of
      // "255", "0256" becomes "256" and is refused, while "0099" becomes "99" and passes on its
      // length.
      if (number.size() > limit.size() || (number.size() == limit.size() && number > limit))
        return name + " deve ser no máximo " + std::string(limit) + "; encontrado " + Quoted(value);
      // Counted without the leading zeros, so "007" has one digit. A totalDigits of zero or less
      // sets no bound.
      if (rule.totalDigits > 0 && static_cast<int>(number.size()) > rule.totalDigits)
        return name + " deve ter no máximo " + std::to_string(rule.totalDigits) +
               " dígito(s); encontrado " + Quoted(value);
      break;
    }
    case ValueType::kInt:
    case ValueType::kInteger: {
      // A whole number with an optional sign; xs:int within 32 bits.
      const std::string_view digits = !v.empty() && (v[0] == '-' || v[0] == '+') ? v.substr(1) : v;
      // A sign on its own leaves nothing after it, and AllDigits refuses the empty rest.
      if (!AllDigits(digits))
        return name + " deve ser um número inteiro, só dígitos (com sinal, se houver); encontrado " +
               Quoted(value);
      const auto significant = digits.find_first_not_of('0');
      const std::string_view number =
          significant == std::string_view::npos ? "0" : digits.substr(significant);
      // The negative side of 32 bits reaches one further, so the sign picks the limit:
      // "-2147483648" passes and "2147483648" doesn't.
      const std::string_view limit = !v.empty() && v[0] == '-' ? "2147483648" : "2147483647";
      // Only kInt has this range; kInteger may be of any size, within totalDigits when that is
      // given.
      if (rule.type == ValueType::kInt &&
          (number.size() > limit.size() || (number.size() == limit.size() && number > limit)))
        return name + " deve estar entre -2147483648 e 2147483647; encontrado " + Quoted(value);
      if (rule.totalDigits > 0 && static_cast<int>(number.size()) > rule.totalDigits)
        return name + " deve ter no máximo " + std::to_string(rule.totalDigits) +
               " dígito(s); encontrado " + Quoted(value);
      break;
    }
    case ValueType::kDateTime:
      if (!IsDateTime(Collapsed(value)))
        return name + " deve ser uma data e hora no formato AAAA-MM-DDThh:mm:ss, como " +
               "2026-07-31T14:05:09; encontrado " + Quoted(value);
      break;
    case ValueType::kDate:
      if (!IsCalendarDate(v))
        return name + " deve ser uma data do calendário no formato AAAA-MM-DD, como 2016-01-31; " +
               "encontrado " + Quoted(value);
      break;
    // Other types have no form to check here and go straight to the codes, pattern and lengths.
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
  // A mismatch whose pattern has no words isn't reported yet; it waits until the lengths have had
  // their say. A rule without a compiled expression counts as matching, and a result other than 1
  // from libxml2, an error included, counts as a mismatch.
  if (!matches && PatternHasWords(rule.pattern))
    return name + " deve " + PatternWants(rule.pattern) + "; encontrado " + Quoted(value);
  const int chars = static_cast<int>(Characters(value));
  // A negative facet means the rule has none. Zero is a real bound here, unlike in totalDigits.
  if (rule.length >= 0 && chars != rule.length)
    return name + " deve ter " + std::to_string(rule.length) + " caractere(s); encontrado " +
           Quoted(value);
  // With a minLength of 0 an empty value never enters this branch.
  if (rule.minLength >= 0 && chars < rule.minLength)
    return chars == 0 ? name + " não pode ser vazio"
                      : name + " deve ter ao menos " + std::to_string(rule.minLength) +
                            " caractere(s); encontrado " + Quoted(value);
  // The count goes into the sentence because Quoted cuts a long value, and the reader could not
  // count what is left out.
  if (rule.maxLength >= 0 && chars > rule.maxLength)
    return name + " deve ter no máximo " + std::to_string(rule.maxLength) +
           " caractere(s); encontrado " + Quoted(value) + " com " + std::to_string(chars);
  // Reached when the lengths are right and the pattern is one PatternHasWords doesn't know, so the
  // sentence shows the expression itself.
  if (!matches) return name + " deve " + PatternWants(rule.pattern) + "; encontrado " + Quoted(value);
  return "";
}

}  // namespace efin::validation::detail
