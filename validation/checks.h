#pragma once

// Checks a schema cannot express.

#include <string_view>

namespace efin::validation {

// 14 characters, the first twelve digits or capital letters (the registry issues both since
// July 2026), the two last the CNPJ check digits of the first twelve.
bool IsValidCnpj(std::string_view cnpj);
// A Brazilian postal code: 8 digits.
bool IsCep(std::string_view cep);
// 11 digits whose two last digits are the CPF check digits of the first nine; not all alike.
bool IsValidCpf(std::string_view cpf);
// The code of one of Brazil's 26 states or its Federal District (upper case).
bool IsBrazilianState(std::string_view uf);
// An ISO 3166-1 alpha-2 country code (upper case).
bool IsCountryCode(std::string_view code);
// 6 letters or digits, '.', 5 letters or digits, '.', 2 letters, '.', 3 digits.
bool IsGiinShaped(std::string_view giin);
// `YYYY-MM-DD` naming a real calendar day; an optional time zone after it ("Z", or from -14:00
// to +14:00), as xs:date allows. No blanks around it.
bool IsCalendarDate(std::string_view date);

}  // namespace efin::validation
