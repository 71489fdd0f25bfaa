#pragma once

// The description of one event's layout version, written once as text (one line per element,
// indented by nesting, children in order: `name [min..max] type facets`, the facets
// minLength=, maxLength=, length=, totalDigits=, pattern= and enum=A|B|C (the only values
// allowed, codes of any length); `@id` on the element that has it (its minLength= and maxLength=
// read: an event's id has 13 to 20 characters), `Signature [1..1] xmldsig` for the signature;
// `(any element) [min..max]` for one element of any name and namespace that is not looked into
// (a whole event document inside a batch); a line `(one of)` above the alternatives of a choice
// of which at most one appears,
// `(one of) [1..1]` above those of which exactly one must; `#` starts a comment line; a subtree
// the layout repeats written once as `group NAME` at the left margin, above the root, with its
// children below it, and used as `Element [min..max] use=NAME`), parsed into a tree
// that validation checks documents against and the path binding writes documents by.
// What a value means, beyond its type, is said on its line too, and nowhere else:
//   kind=NAME        what it holds (see ValueKind: how it is checked, cleaned and explained);
//   after=../NAME    a date that must not precede the date NAME beside it;
//   typed=../NAME    (kind=ni) the element beside it whose code says CPF (1) or CNPJ (2);
//   help="TEXT"      what the editors say the element holds.

#include <libxml/xmlregexp.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace efin::core {

enum class ValueType {
  kGroup,
  kString,
  kUnsignedInt,
  kUnsignedByte,
  kUnsignedLong,
  kDate,
  // The batches' and returns' types: a signed 32-bit number, any whole number, a date and time.
  kInt,
  kInteger,
  kDateTime,
};

// What a value holds where its type alone does not say; each kind's checks, cleaning and words
// are decided by the kind (never by the element's name), in validation and the forms.
enum class ValueKind {
  kText,       // (no kind) free text: cleaned as text, cut to its maximum
  kCpf,        // "cpf": a CPF, check digits verified
  kCnpj,       // "cnpj": a CNPJ, digits or capital letters, check digits verified
  kNi,         // "ni": a number of identification: a CPF or a CNPJ as `typed` says, else as written
  kCountry,    // "pais": an ISO 3166-1 country code
  kCep,        // "cep": the postal code of an address in Brazil
  kPostalCode, // "codpostal": a postal code of an address in any country (a CEP when it is BR)
  kState,      // "uf": the state of an address in Brazil
  kGiin,       // "giin": a GIIN of the FATCA
  kMunicipio,  // "municipio": a municipality's IBGE code
  kAmount,     // "valor": an amount with a decimal comma
  kExact,      // "exato": a code whose form is someone else's (a MAC address): only trimmed
  kCode,       // "codigo": a code of a list the layout does not enumerate: never cut
};
// The kind's name in descriptions ("" for kText).
std::string_view KindName(ValueKind kind);

struct LayoutRule {
  std::string name;
  int min = 1, max = 1;  // max -1: unbounded
  ValueType type = ValueType::kGroup;
  int minLength = -1, maxLength = -1, length = -1, totalDigits = -1;
  std::string pattern;
  std::shared_ptr<xmlRegexp> regex;  // the pattern, compiled
  std::vector<std::string> enumeration;  // the only values allowed (none: any)
  ValueKind kind = ValueKind::kText;
  std::string after;  // the sibling date this one must not precede ("" none)
  std::string typed;  // kind=ni: the sibling whose code says what the number is ("" none)
  std::string help;   // what the element holds, in a few words ("" none said)
  bool hasId = false;
  // The facets said of the id ("@id required xs:ID minLength=13 maxLength=20"; -1: none said).
  int idMinLength = -1, idMaxLength = -1;
  bool signature = false;
  bool anyElement = false;  // "(any element)": one element of any name, not looked into
  // Alternatives of one choice (a line "(one of)" above them) share a number above 0 among the
  // children of their element: at most one of them appears.
  int choice = 0;
  // The choices among the children that must hold one alternative, by number.
  std::vector<int> requiredChoices;
  std::vector<LayoutRule> children;

  // The position of the child `name` among the children; children.size() when there is none.
  std::size_t IndexOf(std::string_view child) const;
  const LayoutRule* Child(std::string_view child) const;
  bool Repeats() const { return max != 1; }
  bool IsNumber() const {
    return type == ValueType::kUnsignedInt || type == ValueType::kUnsignedByte ||
           type == ValueType::kUnsignedLong;
  }
};

// Parses a description into its tree (the root `eFinanceira`). Throws std::logic_error for a
// line it cannot read, an unknown type, facet or kind, a pattern that does not compile, or an
// `after`/`typed` that names no sibling value.
LayoutRule ParseLayout(std::string_view text);

}  // namespace efin::core
