/*
 * Reads one spreadsheet cell as the layout would write it, picking the conversion from the
 * element's rule. Blanks are joined first, and the later steps work on that result: scientific
 * notation is refused, then dates, months, amounts, identifiers and states are tried in turn. A
 * value leaves converted with `change` set, refused with `error` set, or as it stood when no
 * conversion applies, for later validation to judge. Nothing is kept between calls but the
 * compiled patterns.
 */
#include "spreadsheet_values.h"

#include "checks.h"

#include <algorithm>
#include <regex>

namespace efin::filing {
namespace {

bool IsDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string Two(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// The table gives February 29 days, and the leap test takes the last one back: 2000 is a leap
// year, 1900 is not. The month is checked before it indexes the table.
bool ValidDate(int y, int m, int d) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && d == 29 && !leap);
}

// Without "R$" and blanks (a no-break space included).
std::string Bare(std::string s) {
  if (s.rfind("R$", 0) == 0) s.erase(0, 2);
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == ' ') continue;
    // In UTF-8 the no-break space is two bytes, so the second is skipped as well.
    if (s.compare(k, 2, "\xC2\xA0") == 0) {
      ++k;
      continue;
    }
    out.push_back(s[k]);
  }
  return out;
}

}  // namespace

SpreadsheetReading ReadSpreadsheetValue(const core::LayoutRule& rule,
                                        const std::string& text, const std::string& identifierType) {
  SpreadsheetReading r{text, "", ""};
  // A line break or a tab inside a cell is a blank between its words.
  if (r.text.find_first_of("\r\n\t") != std::string::npos) {
    std::string joined;
    for (const char c : r.text) {
      // Leading blanks are dropped and runs become one: "\tRua\r\n  A" gives "Rua A".
      const bool blank = c == '\r' || c == '\n' || c == '\t' || c == ' ';
      if (!blank) joined.push_back(c);
      else if (!joined.empty() && joined.back() != ' ') joined.push_back(' ');
    }
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    r.text = joined;
    r.change = "quebras de linha e tabulações dentro do valor trocadas por um espaço";
  }
  // A reference to r.text, not a copy: once a branch assigns r.text the earlier value is gone, so
  // messages and comparisons that need it come first.
  const std::string& v = r.text;
  // Excel shows a long number as 1,23457E+11 and exports it so: the digits are gone.
  // (A value without a '+' is never one: most values are not matched at all.)
  static const std::regex scientific(R"(-?[0-9]+([.,][0-9]+)?[eE]\+[0-9]{1,3})");
  if (v.find('+') != std::string::npos && std::regex_match(v, scientific)) {
    r.error = "'" + v + "' está em notação científica: a planilha tratou a coluna como número e "
              "perdeu algarismos; formate a coluna como texto e exporte de novo";
    return r;
  }
  // A date field ends in this block; text in another shape, such as 2026-03-05, goes through
  // unchanged.
  if (rule.type == core::ValueType::kDate) {
    static const std::regex brazilian(R"(([0-9]{1,2})/([0-9]{1,2})/([0-9]{2,4}))");
    std::smatch m;
    if (std::regex_match(v, m, brazilian)) {
      // The pattern lets in years of two and three digits so that "5/3/26" is refused with a
      // reason and no century is assumed.
      if (m[3].length() != 4) {
        r.error = "a data '" + v + "' tem o ano com " + std::to_string(m[3].length()) +
                  " algarismos; escreva dd/mm/aaaa";
        return r;
      }
      const int d = std::stoi(m[1]), mo = std::stoi(m[2]), y = std::stoi(m[3]);
      if (!ValidDate(y, mo, d)) {
        r.error = "a data '" + v + "' não existe (lida como dia/mês/ano)";
        return r;
      }
      // "5/3/2026" becomes "2026-03-05".
      r.text = std::to_string(y) + "-" + Two(mo) + "-" + Two(d);
      r.change = "datas dd/mm/aaaa escritas como AAAA-MM-DD";
    }
    return r;
  }
  // Month fields are known by how their pattern's text begins, so a layout that words the pattern
  // differently skips this conversion.
  if (rule.pattern.rfind("20([0-9][0-9])(0[1-9]", 0) == 0 && rule.length == 6) {
    // A month of the cash register: 01/2026, 1/2026, 2026-01, 2026/01.
    static const std::regex monthYear(R"(([0-9]{1,2})[/-]([0-9]{4}))"), yearMonth(R"(([0-9]{4})[/-]([0-9]{1,2}))");
    std::smatch m;
    int y = 0, mo = 0;
    // The four-digit year tells the two orders apart, so no text fits both: "1/2026" and "2026-01"
    // both give "202601".
    if (std::regex_match(v, m, monthYear)) {
      mo = std::stoi(m[1]);
      y = std::stoi(m[2]);
    } else if (std::regex_match(v, m, yearMonth)) {
      y = std::stoi(m[1]);
      mo = std::stoi(m[2]);
    } else {
      return r;
    }
    if (mo < 1 || mo > 12) {
      r.error = "o mês '" + v + "' não existe";
      return r;
    }
    r.text = std::to_string(y) + Two(mo);
    r.change = "meses escritos como AAAAMM";
    return r;
  }
  // Amounts too are known by their pattern's text, here the comma followed by two digits.
  if (rule.pattern.find("[,][0-9]{2}") != std::string::npos) {
    // An amount: two decimals after a comma, as the layout writes it.
    const std::string bare = Bare(v);
    if (bare.empty()) return r;
    // The sign is set aside so the patterns deal with plain numbers, and is put back when the
    // value is made.
    const bool negative = bare[0] == '-';
    const std::string n = negative ? bare.substr(1) : bare;
    std::string whole, cents;
    static const std::regex comma(R"(([0-9]+),([0-9]{1,2}))"),
        grouped(R"(([0-9]{1,3}(\.[0-9]{3})+)(,([0-9]{1,2}))?)"), dot(R"([0-9]+\.[0-9]{1,3})");
    std::smatch m;
    if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos) {  // `plain`
      whole = n;
    } else if (std::regex_match(n, m, comma)) {
      whole = m[1];
      cents = m[2];
    } else if (std::regex_match(n, dot)) {
      // One point with one to three digits after it has two readings, so it is refused. This test
      // stands before the grouped one, which "1.234" would also fit.
      r.error = "o valor '" + v + "' tem um ponto: é decimal (1234.56) ou milhar (1.234)? "
                "escreva-o com vírgula nos centavos, como 1234,56";
      return r;
    } else if (std::regex_match(n, m, grouped) && (m[3].matched || std::count(n.begin(), n.end(), '.') > 1)) {
      // "1.234,56" gives whole 1234 and cents 56; "1.234.567" has no fourth group, so its cents
      // are padded to "00".
      whole = m[1];
      whole.erase(std::remove(whole.begin(), whole.end(), '.'), whole.end());
      cents = m[4];
    } else {
      return r;  // left for "Validar" to name
    }
    while (cents.size() < 2) cents.push_back('0');
    const std::string made = (negative ? "-" : "") + whole + "," + cents;
    // A value already written as "1234,56" reports no change.
    if (made != v) {
      r.text = made;
      r.change = "valores escritos como 1234,56";
    }
    return r;
  }
  // A CPF or CNPJ a spreadsheet read as a number lost its leading zeros.
  const bool typed = rule.kind == core::ValueKind::kNi;
  // A kNi field can hold either number, and the code beside it decides: "1" CPF, "2" CNPJ. With
  // another code it is left alone.
  const bool cpfField = rule.kind == core::ValueKind::kCpf || (typed && identifierType == "1");
  const bool cnpjField = rule.kind == core::ValueKind::kCnpj || (typed && identifierType == "2");
  if (cpfField || cnpjField) {
    // Just one missing digit is handled, 10 of a CPF's 11 or 13 of a CNPJ's 14; other lengths go
    // through as they came.
    std::string digits;
    for (const char c : v)
      if (c != '.' && c != '-' && c != '/' && c != ' ') digits.push_back(c);
    if (IsDigits(digits) && ((cpfField && digits.size() == 10) || (cnpjField && digits.size() == 13))) {
      // The one reading is the zero put back, when its check digits then hold.
      const std::string whole = "0" + digits;
      if (cpfField ? validation::IsValidCpf(whole) : validation::IsValidCnpj(whole)) {
        r.text = whole;
        r.change = std::string(cpfField ? "CPF" : "CNPJ") +
                   " sem o zero à esquerda (a planilha o tirou), devolvido";
        return r;
      }
      r.error = std::string(cpfField ? "o CPF" : "o CNPJ") + " '" + v + "' tem " +
                std::to_string(digits.size()) + " algarismos: a planilha provavelmente tirou o zero "
                "à esquerda; formate a coluna como texto e exporte de novo";
      return r;
    }
  }
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (rule.kind == core::ValueKind::kState && v.size() == 2 && letter(v[0]) && letter(v[1]) &&
      (v[0] >= 'a' || v[1] >= 'a')) {
    r.text = v;
    // In ASCII a small letter stands 32 above its capital, so "Sp" becomes "SP"; both characters
    // are known to be letters here.
    for (char& c : r.text)
      if (c >= 'a') c = static_cast<char>(c - 32);
    r.change = "UF passadas a maiúsculas";
  }
  return r;
}

}  // namespace efin::filing
