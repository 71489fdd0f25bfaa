/*
 * Runs the cleaning of single table rows on small tables and compares what the row holds
 * afterwards. A parameterised suite feeds a value, a rule and the expected text to CleanField, and
 * later tests look at the CleaningReport that CleanField and ValidaCampo fill in. The two
 * character helpers at the end are called directly on strings, without a table. Each case builds
 * its own TFieldTable, so the tests can run in whatever order.
 */
#include "value_cleaning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using efin::core::ValueKind;

struct Case {
  // Doubles as the suffix of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::string value;
  // Kind letter, greatest length, then an optional ValueKind. A length of -1 sets no limit of the
  // rule's own, yet a 'C' text still stops at 255 characters.
  efin::CleaningRule rule;
  std::string cleaned;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ValidaCampoCases : public ::testing::TestWithParam<Case> {};

// Asks for "campo" while the row is called "Campo", so the lookup must ignore case and must not
// append a second row.
TEST_P(ValidaCampoCases, CleansTheRowInPlace) {
  const Case& c = GetParam();
  efin::TFieldTable t({{"Outro", "o"}, {"Campo", c.value}});
  // The result is true when something is left of the value: "abc" cleaned to digits gives "" and
  // therefore false.
  EXPECT_EQ(efin::CleanField(t, "campo", c.rule), !c.cleaned.empty());
  EXPECT_EQ(t.Value("Campo"), c.cleaned);
  EXPECT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.Value("Outro"), "o");
}

const std::string k300(300, 'a');

// The cases fix the order trim, cut, filter. "ID12345" with length 4 is cut to "ID12" and then
// filtered to "12"; filtering first would give "1234". "ª Rua" keeps its blank because a text row
// is not trimmed again after the filter, whereas the amount "1,50 \x01." is trimmed once its point
// is gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidaCampoCases,
    ::testing::Values(
        Case{"CommaDroppedNotTurnedIntoPoint", "  12,50 ", {'N', -1}, "1250"},
        Case{"MinusSignDropped", "-35", {'N', -1}, "35"},
        Case{"CutBeforeFilter", "ID12345", {'N', 4}, "12"},
        Case{"AccentsReplaced", "São Paulo", {'C', -1}, "Sao Paulo"},
        Case{"Umlaut", "Müller", {'c', -1}, "Muller"},
        Case{"EnyeNotInTextSet", "Peña", {'C', -1}, "Pea"},
        Case{"ApostropheAndParenthesesDropped", "O'Brien (filial)", {'C', -1}, "OBrien filial"},
        Case{"NoTrimAfterFilter", "ª Rua", {'C', -1}, " Rua"},
        Case{"NothingLeft", "abc", {'n', -1}, ""}, Case{"OnlyBlanks", "   \t ", {'C', -1}, ""},
        Case{"OtherKindTrimsAndCuts", "  x(1)  ", {'X', -1}, "x(1)"},
        Case{"OtherKindCut", "  abcdef ", {'Z', 3}, "abc"}, Case{"ZeroLength", "abc", {'C', 0}, ""},
        Case{"DecimalKindKeepsPoint", "1.5d", {'D', -1}, "1.5"},
        Case{"CharactersNotBytesAreCut", "ÇÃO123", {'C', 3}, "CAO"},
        Case{"ControlsInsideFiltered", "a\tb\nc", {'C', -1}, "abc"},
        Case{"ControlsAtEndsTrimmed", "\x01 a b \x1f", {'x', -1}, "a b"},
        Case{"LongTextLimitedTo255", k300, {'C', -1}, std::string(255, 'a')},
        Case{"LongTextKeptWithOtherKind", k300, {'x', -1}, k300},
        Case{"InvalidUtf8NeverSplit", "a\xC3", {'C', -1}, "a"},
        Case{"EverySignKept", ".;,<>?/[]{}*&^%$#!_+-=\"`~\\@", {'C', -1},
             ".;,<>?/[]{}*&^%$#!_+-=\"`~\\@"},
        Case{"ColonBarDropped", "a:b|c", {'C', -1}, "abc"},
        // A CNPJ keeps its capital letters in every edition; lower-case ones are made capital.
        Case{"CnpjNumericKindKeepsLetters", "12abc34501DE35", {'J', 54}, "12ABC34501DE35"},
        Case{"CnpjTextKindKeepsLetters", " 12ABC34501de35 ", {'j', 54}, "12ABC34501DE35"},
        // As in every text row, accents go before the letters are made capital.
        Case{"CnpjTextKindUnaccented", "Müller", {'j', 54}, "MULLER"},
        // A value whose form is someone else's is only trimmed.
        Case{"LiteralKeptAsTyped", " 3C:52:82:1A:4F:9E ", {'C', -1, ValueKind::kExact}, "3C:52:82:1A:4F:9E"},
        // The editions beyond v1_0_1: masks go before any length is looked at, nothing is cut.
        Case{"CnpjMaskRemoved", "34.567.891/0001-84", {'C', -1, ValueKind::kCnpj}, "34567891000184"},
        Case{"CnpjWithLettersAndMask", "12.abc.345/01de-35", {'C', -1, ValueKind::kCnpj}, "12ABC34501DE35"},
        Case{"CpfMaskRemoved", "529.982.247-25", {'C', -1, ValueKind::kCpf}, "52998224725"},
        Case{"LongIdentifierNotCut", "529.982.247-2555", {'C', -1, ValueKind::kCpf}, "5299822472555"},
        Case{"CepMaskRemoved", "11900-000", {'C', -1, ValueKind::kCep}, "11900000"},
        Case{"CepWithPointAndBlank", " 11.900 000 ", {'C', -1, ValueKind::kCep}, "11900000"},
        Case{"CountryNameInCapitals", "ALEMANHA", {'C', -1, ValueKind::kCountry}, "DE"},
        Case{"CountryNameWithoutAccents", "estados unidos", {'C', -1, ValueKind::kCountry}, "US"},
        Case{"CountryNameWithAccents", "Áustria", {'C', -1, ValueKind::kCountry}, "AT"},
        Case{"CountryCodeMadeCapital", "br", {'C', -1, ValueKind::kCountry}, "BR"},
        Case{"UnknownCountryStaysForValidar", "Atlântida", {'C', -1, ValueKind::kCountry}, "Atlântida"},
        Case{"AmountThousandsPointsRemoved", "12.345,67", {'C', -1, ValueKind::kAmount}, "12345,67"},
        Case{"AmountWithoutCommaStays", "1.5", {'C', -1, ValueKind::kAmount}, "1.5"},
        Case{"TypedKindsNeverLeaveBadBytes", "Alem\xC3", {'C', -1, ValueKind::kCountry}, "Alem\xEF\xBF\xBD"},
        Case{"WhatARemovalLeavesAtAnEndIsTrimmed", "1,50 \x01.", {'C', -1, ValueKind::kAmount}, "1,50"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the report says, for values of ASCII only and for values with other characters, which
// are cleaned along different paths.
TEST(ValidaCampo, ReportSaysWhatChanged) {
  struct Expected {
    std::string value;
    char kind;
    int maxLength;
    // Three independent flags: `cut` stands for the rule's own length, while the built-in limit of
    // 255 counts as `removed`.
    bool cut, removed, unaccented;
  };
  // 300 characters but 301 bytes. The accented letter lies past the 255th character, so it is gone
  // before accents are replaced and `unaccented` stays false.
  const std::string accented300 = std::string(299, 'a') + "é";
  for (const Expected& e : std::vector<Expected>{
           {"  only trimmed  ", 'C', -1, false, false, false},
           {"abcdef", 'C', 3, true, false, false},
           {"ab(c)", 'C', -1, false, true, false},
           {k300, 'C', -1, false, true, false},  // past 255 characters a text is cut too
           {k300, 'x', -1, false, false, false},
           {"12,50", 'N', -1, false, true, false},
           {"São", 'C', -1, false, false, true},
           {"Sãoo", 'C', 3, true, false, true},
           {"São (SP)", 'C', -1, false, true, true},
           {accented300, 'C', -1, false, true, false},
           {"ção", 'x', -1, false, false, false},
       }) {
    efin::TFieldTable t({{"Campo", e.value}});
    efin::CleaningReport report;
    efin::ValidaCampo(t, "Campo", e.kind, e.maxLength, &report);
    EXPECT_EQ(report.cut, e.cut) << e.value.substr(0, 20);
    EXPECT_EQ(report.removed, e.removed) << e.value.substr(0, 20);
    EXPECT_EQ(report.unaccented, e.unaccented) << e.value.substr(0, 20);
    // The length is compared just where a cut is expected; the other cases promise nothing about
    // it.
    if (e.cut) {
      EXPECT_EQ(report.maxLength, e.maxLength);
    }
  }
}

// An identifier whose type another row gives: a CPF or a CNPJ loses its mask, a foreign number
// keeps its own form.
TEST(ValidaCampo, TypedIdentifierFollowsItsTypeRow) {
  // The first and last cases type the same text, so the difference in the result comes from the
  // type row alone: "1" strips the mask, an empty type leaves it.
  const struct {
    const char* type;
    const char* typed;
    const char* written;
  } cases[] = {{"1", "529.982.247-25", "52998224725"},
               {"2", "12.abc.345/01de-35", "12ABC34501DE35"},
               {"3", " AB-123/45 ", "AB-123/45"},
               {"", "529.982.247-25", "529.982.247-25"}};
  for (const auto& c : cases) {
    efin::TFieldTable t({{"TpNI", c.type}, {"NIDeclarado", c.typed}});
    efin::CleaningReport report;
    efin::CleanField(t, "NIDeclarado", {'C', -1, ValueKind::kNi, true}, &report);
    EXPECT_EQ(t.Value("NIDeclarado"), c.written) << c.type;
  }
  efin::TFieldTable t({{"Pais", "Alemanha"}, {"Cnpj", "12abc34501de35"}});
  // One report for each call, so that a flag set by one field cannot pass for the other's.
  efin::CleaningReport country, cnpj;
  efin::CleanField(t, "Pais", {'C', -1, ValueKind::kCountry}, &country);
  efin::CleanField(t, "Cnpj", {'C', -1, ValueKind::kCnpj}, &cnpj);
  EXPECT_EQ(country.country, "DE");
  EXPECT_TRUE(cnpj.capitalized);
  EXPECT_FALSE(cnpj.cut);
}

// The row is appended under the name asked for, after the existing ones, and the call returns
// false as for a value cleaned to nothing.
TEST(ValidaCampo, MissingRowIsAppendedEmpty) {
  efin::TFieldTable t({{"Id", "3"}});
  EXPECT_FALSE(efin::ValidaCampo(t, "Nada", 'C', 10));
  ASSERT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.Key(1), "Nada");
  EXPECT_EQ(t.ValueAt(1), "");
}

TEST(FiltraCaracteres, KeepsCharactersWhoseCapitalIsAllowed) {
  // The allowed set comes first. 'a' and 'b' pass because 'A' and 'B' are in it, and they keep
  // their small form; 'c' and '2' are dropped.
  EXPECT_EQ(efin::FiltraCaracteres("AB1", "abcAB12"), "abAB1");
  // A character in the set passes by itself, but a small letter in the set does not let its
  // capital through.
  EXPECT_EQ(efin::FiltraCaracteres("é", "éÉe"), "é");
}

TEST(RemoveAcentos, ReplacesEveryLetterOfTheTable) {
  // Here ñ becomes n, yet "Peña" cleans to "Pea": in a text row the filter drops ñ before accents
  // are replaced.
  EXPECT_EQ(efin::RemoveAcentos("áéíóúàèìòùâêîôûäëïöüãõñç"), "aeiouaeiouaeiouaeiouaonc");
  EXPECT_EQ(efin::RemoveAcentos("ÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇ"), "AEIOUAEIOUAEIOUAEIOUAONC");
  EXPECT_EQ(efin::RemoveAcentos("ªº"), "ªº");
}

}  // namespace
