/*
 * Tells whether a string is a well-formed number, code or date, with nothing trimmed or converted
 * first. The functions are independent and keep no state; two share the idea of recomputing check
 * digits modulo 11. Length and character tests come first, because the arithmetic and indexing
 * after them rely on them. Malformed or empty input gives false.
 */
#include "checks.h"

#include "plain_words.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace efin::validation {
namespace {

bool Digit(char c) {
  return c >= '0' && c <= '9';
}
bool Upper(char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

bool IsValidCnpj(std::string_view cnpj) {
  // Since July 2026 the first twelve characters may be capital letters; each character counts
  // as its code minus 48, so numbers of digits only are checked as they always were.
  if (cnpj.size() != 14 || !std::all_of(cnpj.begin(), cnpj.begin() + 12,
                                        [](char c) { return Digit(c) || Upper(c); }) ||
      !Digit(cnpj[12]) || !Digit(cnpj[13]))
    return false;
  // Weights run down to 2 and restart at 9: 5,4,3,2,9..2 for twelve characters, 6,5,4,3,2,9..2 for
  // thirteen. For 11222333000181 the first sum is 102, rest 3, digit 8; the second, which includes
  // that 8, is 120, rest 10, digit 1. A letter goes through the same subtraction, so 'A' counts as
  // 17.
  auto check = [&](std::size_t count) {
    int sum = 0, weight = static_cast<int>(count) - 7;
    for (std::size_t i = 0; i < count; ++i) {
      sum += (cnpj[i] - '0') * weight;
      weight = weight == 2 ? 9 : weight - 1;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
  };
  return check(12) == cnpj[12] - '0' && check(13) == cnpj[13] - '0';
}

bool IsCep(std::string_view cep) {
  return cep.size() == 8 && std::all_of(cep.begin(), cep.end(), Digit);
}

bool IsValidCpf(std::string_view cpf) {
  if (cpf.size() != 11 || !std::all_of(cpf.begin(), cpf.end(), Digit)) return false;
  // Eleven equal digits pass the arithmetic but are no one's number.
  if (std::all_of(cpf.begin(), cpf.end(), [&](char c) { return c == cpf[0]; })) return false;
  // Weights fall from count + 1 to 2: 10..2 over nine digits, then 11..2 over ten, the first check
  // digit included. A rest of 0 or 1 gives 0, since 11 - rest would not fit in one digit.
  auto check = [&](std::size_t count) {
    int sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += (cpf[i] - '0') * static_cast<int>(count + 1 - i);
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
  };
  return check(9) == cpf[9] - '0' && check(10) == cpf[10] - '0';
}

bool IsBrazilianState(std::string_view uf) {
  static constexpr std::string_view kStates =
      "AC AL AP AM BA CE DF ES GO MA MT MS MG PA PB PR PE PI RJ RN RS RO RR SC SP SE TO";
  if (uf.size() != 2 || !Upper(uf[0]) || !Upper(uf[1])) return false;
  for (std::size_t i = 0; i + 1 < kStates.size(); i += 3)
    if (kStates.substr(i, 2) == uf) return true;
  return false;
}

bool IsCountryCode(std::string_view code) {
  if (code.size() != 2 || !Upper(code[0]) || !Upper(code[1])) return false;
  const auto& countries = CountryNames();  // sorted by code
  // The search returns the first entry not below the code, which may be a different country or the
  // end, hence both tests in the return.
  const auto at = std::lower_bound(countries.begin(), countries.end(), code,
                                   [](const auto& entry, std::string_view c) { return entry.first < c; });
  return at != countries.end() && at->first == code;
}

bool IsGiinShaped(std::string_view giin) {
  if (giin.size() != 19) return false;
  auto alnum = [](char c) { return Digit(c) || Upper(c); };
  // Dots stand at 6, 12 and 15; the ranges between them are 0-5 and 7-11, 13-14, and 16-18. Only
  // the shape is tested, not whether the number was issued.
  for (std::size_t i = 0; i < 19; ++i) {
    const char c = giin[i];
    const bool ok = (i == 6 || i == 12 || i == 15) ? c == '.'
                    : i < 12                       ? alnum(c)
                    : i < 15                       ? Upper(c)
                                                   : Digit(c);
    if (!ok) return false;
  }
  return true;
}

bool IsCalendarDate(std::string_view date) {
  if (date.size() < 10 || date[4] != '-' || date[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!Digit(date[i])) return false;
  std::string_view zone = date.substr(10);
  bool zoneOk = zone.empty() || zone == "Z";
  if (!zoneOk && zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && Digit(zone[1]) &&
      Digit(zone[2]) && zone[3] == ':' && Digit(zone[4]) && Digit(zone[5])) {
    // xs:date's time zone lies between -14:00 and +14:00.
    const int minutes = ((zone[1] - '0') * 10 + (zone[2] - '0')) * 60 + (zone[4] - '0') * 10 +
                        (zone[5] - '0');
    // The tens of minutes are tested apart because the total alone would let "+13:60" through as
    // 840.
    zoneOk = zone[4] < '6' && minutes <= 14 * 60;
  }
  if (!zoneOk) return false;
  const int year = std::stoi(std::string(date.substr(0, 4)));
  const int month = std::stoi(std::string(date.substr(5, 2)));
  const int day = std::stoi(std::string(date.substr(8, 2)));
  // Must come before the table lookup, which uses month - 1 as its index.
  if (year == 0 || month < 1 || month > 12 || day < 1) return false;
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
  return day <= last;
}

}  // namespace efin::validation
