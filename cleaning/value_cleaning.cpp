#include "value_cleaning.h"

#include "countries.h"
#include "utf8.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace efin {
namespace {

constexpr std::size_t kShortString = 255;

// Decodes UTF-8; a byte that starts no valid sequence becomes U+FFFD, so nothing is split.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    char32_t cp = 0;
    const std::size_t len = core::DecodeUtf8(p, end, cp);
    out.push_back(len == 0 ? U'\uFFFD' : cp);
    p += len == 0 ? 1 : len;
  }
  return out;
}

std::string Encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) core::AppendUtf8(cp, out);
  return out;
}

std::u32string_view Head(std::u32string_view s, std::size_t n) {
  return s.substr(0, n);
}

// Capitals, the accented letters of Portuguese, blank, digits and the signs forms may carry.
const std::u32string kTextSet =
    U"ABCDEFGHIJKLMNOPQRSTUVWXYZàâêôûãõáéíóúçüÀÂÊÔÛÃÕÁÉÍÓÚÇÜ 0123456789"
    U".;,<>?/[]{}*&^%$#!_+-=\"`~\\@";
const std::u32string kNumericSet = U"0123456789.";
// A CNPJ's characters in the numeric kind, capital letters added.
const std::u32string kCnpjSet = U"0123456789.ABCDEFGHIJKLMNOPQRSTUVWXYZ";

const std::u32string kAccented = U"áéíóúàèìòùâêîôûäëïöüãõñçÁÉÍÓÚÀÈÌÒÙÂÊÎÔÛÄËÏÖÜÃÕÑÇ";
const std::u32string kPlain = U"aeiouaeiouaeiouaeiouaoncAEIOUAEIOUAEIOUAEIOUAONC";

std::u32string Filter(std::u32string_view allowed, std::u32string_view value) {
  std::u32string out;
  for (char32_t c : Head(value, kShortString)) {
    const char32_t upper = (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c;
    if (allowed.find(upper) != std::u32string_view::npos) out.push_back(c);
  }
  return out;
}

std::u32string Unaccent(std::u32string_view value) {
  std::u32string out(Head(value, kShortString));
  for (char32_t& c : out) {
    const auto at = kAccented.find(c);
    if (at != std::u32string::npos) c = kPlain[at];
  }
  return out;
}

}  // namespace

std::string FiltraCaracteres(std::string_view allowed, std::string_view value) {
  return Encode(Filter(Decode(allowed), Decode(value)));
}

std::string RemoveAcentos(std::string_view value) {
  return Encode(Unaccent(Decode(value)));
}

namespace {

// Which ASCII characters a set keeps, looked up by the character's capital, as Filter does.
struct AsciiSet {
  explicit AsciiSet(const std::u32string& allowed) {
    for (char32_t c : allowed)
      if (c < 128) keeps[c] = true;
  }
  bool Keeps(unsigned char c) const { return keeps[(c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c]; }
  bool keeps[128] = {};
};

const AsciiSet kAsciiText(kTextSet);
const AsciiSet kAsciiNumeric(kNumericSet);
const AsciiSet kAsciiCnpj(kCnpjSet);

template <class Text>
bool Capitalize(Text& value) {
  bool changed = false;
  for (auto& c : value)
    if (c >= 'a' && c <= 'z') {
      c = static_cast<std::remove_reference_t<decltype(c)>>(c - 'a' + 'A');
      changed = true;
    }
  return changed;
}

// The steps of the cleaning over one decoded value: trim, cut, then the filter of its kind.
// `Text` is std::string for values of ASCII only (one byte, one character; no accents to
// replace) and std::u32string for the rest, so most values are never decoded.
template <class Text>
Text Clean(Text value, char kind, int maxLength, CleaningReport& seen) {
  auto trimmed = [](auto c) { return static_cast<char32_t>(c) <= 32; };  // c >= 0 in both
  const auto first = std::find_if_not(value.begin(), value.end(), trimmed);
  const auto last = std::find_if_not(value.rbegin(), value.rend(), trimmed).base();
  value = first < last ? Text(first, last) : Text();
  if (maxLength != -1) {
    const auto limit = static_cast<std::size_t>(std::max(maxLength, 0));
    if (value.size() > limit) {
      seen.cut = true;
      seen.maxLength = static_cast<int>(limit);
      value.resize(limit);
    }
  }
  auto filter = [&](const std::u32string& allowed, const AsciiSet& ascii) {
    const std::size_t before = value.size();
    if constexpr (std::is_same_v<Text, std::string>) {
      value.resize(std::min(value.size(), kShortString));
      value.erase(
          std::remove_if(value.begin(), value.end(),
                         [&](char c) { return !ascii.Keeps(static_cast<unsigned char>(c)); }),
          value.end());
    } else {
      value = Filter(allowed, value);
    }
    seen.removed = seen.removed || value.size() != before;
  };
  // Text: the characters of its set, accented letters made plain (ASCII has none).
  auto text = [&] {
    filter(kTextSet, kAsciiText);
    if constexpr (!std::is_same_v<Text, std::string>) {
      Text plain = Unaccent(value);
      seen.unaccented = plain != value;
      value = std::move(plain);
    }
  };
  switch (kind) {
    case 'C':
    case 'c':
      text();
      break;
    case 'N':
    case 'n':
    case 'D':
    case 'd':
      filter(kNumericSet, kAsciiNumeric);
      break;
    case 'J':
      filter(kCnpjSet, kAsciiCnpj);
      seen.capitalized = Capitalize(value);
      break;
    case 'j':
      // The text cleaning first, accents removed as in every text row, then capitals.
      text();
      seen.capitalized = Capitalize(value);
      break;
    default:
      break;
  }
  return value;
}

std::string Trimmed(std::string_view value) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  const auto first = std::find_if_not(value.begin(), value.end(), blank);
  const auto last = std::find_if_not(value.rbegin(), value.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

// A name as it is compared: capitals, no accents, single blanks.
std::string Comparable(std::string_view name) {
  std::string plain = Encode(Unaccent(Decode(name)));
  Capitalize(plain);
  std::string out;
  for (char c : plain) {
    if (static_cast<unsigned char>(c) <= 32) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const std::map<std::string, std::string>& CountriesByName() {
  static const std::map<std::string, std::string> byName = [] {
    const auto& kCountries = core::CountryNames();
    // Names people write that the standard spells otherwise.
    static const std::pair<const char*, const char*> kAlso[] = {
        {"US", "Estados Unidos da América"}, {"US", "EUA"},     {"GB", "Inglaterra"},
        {"NL", "Holanda"},                   {"KR", "Coreia do Sul"}, {"KP", "Coreia do Norte"},
        {"RU", "Rússia"},                    {"BO", "Bolívia"},  {"VE", "Venezuela"},
        {"IR", "Irã"},                       {"SY", "Síria"},    {"TZ", "Tanzânia"},
        {"CZ", "República Tcheca"},          {"GB", "Grã-Bretanha"}};
    std::map<std::string, std::string> m;
    std::map<std::string, int> heads;  // how many names share the part before a comma
    for (const auto& [code, name] : kCountries) {
      const std::string n(name);
      if (const auto comma = n.find(','); comma != std::string::npos) ++heads[Comparable(n.substr(0, comma))];
    }
    for (const auto& [code, name] : kCountries) {
      m.emplace(Comparable(name), std::string(code));
      m.emplace(std::string(code), std::string(code));
      const std::string n(name);
      if (const auto comma = n.find(','); comma != std::string::npos) {
        const std::string head = Comparable(n.substr(0, comma));
        if (heads[head] == 1) m.emplace(head, std::string(code));
      }
    }
    for (const auto& [code, name] : kAlso) m.emplace(Comparable(name), code);
    return m;
  }();
  return byName;
}

// The cleaning of identifiers, postal codes, countries and amounts (see the header); never cuts.
std::string CleanTyped(const std::string& typed, const CleaningRule& rule, const TFieldTable& table,
                       CleaningReport& seen) {
  using core::ValueKind;
  // Bytes that are no UTF-8 become U+FFFD, as in every other kind.
  std::string value = Trimmed(
      std::all_of(typed.begin(), typed.end(), [](char c) { return (c & 0x80) == 0; })
          ? typed
          : Encode(Decode(typed)));
  auto unmask = [&](std::string_view marks) {
    std::string out;
    for (char c : value) {
      if (marks.find(c) != std::string_view::npos || static_cast<unsigned char>(c) <= 32)
        seen.unmasked = true;
      else
        out.push_back(c);
    }
    value = std::move(out);
  };
  ValueKind kind = rule.kind;
  if (kind == ValueKind::kNi) {
    const std::string type = rule.typed ? Trimmed(table.Value("TpNI")) : std::string();
    if (type != "1" && type != "2") return value;
    kind = ValueKind::kCnpj;
  }
  switch (kind) {
    case ValueKind::kCpf:
    case ValueKind::kCnpj:
      unmask("./-");
      seen.capitalized = Capitalize(value);
      break;
    case ValueKind::kCep:
    case ValueKind::kPostalCode:
      unmask(".-");
      break;
    case ValueKind::kCountry: {
      const auto& byName = CountriesByName();
      const auto it = byName.find(Comparable(value));
      if (it == byName.end() || it->second == value) break;
      if (Comparable(value) == it->second)
        seen.capitalized = true;
      else
        seen.country = it->second;
      value = it->second;
      break;
    }
    case ValueKind::kAmount:
      if (value.find(',') != std::string::npos && value.find('.') != std::string::npos) {
        value.erase(std::remove(value.begin(), value.end(), '.'), value.end());
        seen.thousands = true;
      }
      break;
    default:
      break;
  }
  return Trimmed(value);  // what a removal left at an end is trimmed too
}

}  // namespace

std::string CountryCode(std::string_view name) {
  const auto& byName = CountriesByName();
  const auto it = byName.find(Comparable(name));
  return it == byName.end() ? std::string() : it->second;
}

bool CleaningRule::ByKind() const {
  using core::ValueKind;
  switch (kind) {
    case ValueKind::kCpf:
    case ValueKind::kCnpj:
    case ValueKind::kNi:
    case ValueKind::kCep:
    case ValueKind::kPostalCode:
    case ValueKind::kCountry:
    case ValueKind::kAmount:
    case ValueKind::kExact:
      return true;
    default:
      return false;
  }
}

bool ValidaCampo(TFieldTable& table, std::string_view key, char kind, int maxLength,
                 CleaningReport* report) {
  return CleanField(table, key, CleaningRule{kind, maxLength}, report);
}

bool CleanField(TFieldTable& table, std::string_view key, const CleaningRule& rule,
                CleaningReport* report) {
  const char kind = rule.letter;
  const int maxLength = rule.maxLength;
  CleaningReport seen;
  int row = table.RowOf(key);
  if (row < 0) {
    table.SetValue(key, "");
    row = table.RowCount() - 1;
  }
  const std::string& value = table.ValueAt(row);
  std::string cleaned =
      rule.ByKind() ? CleanTyped(value, rule, table, seen)
      : std::all_of(value.begin(), value.end(), [](char c) { return (c & 0x80) == 0; })
          ? Clean(value, kind, maxLength, seen)
          : Encode(Clean(Decode(value), kind, maxLength, seen));
  const bool filled = !cleaned.empty();
  // A value the cleaning left as it was is not written again (most are, and a table of
  // thousands of items is then only read).
  if (cleaned != value) table.SetValueAt(row, std::move(cleaned));
  if (report != nullptr) *report = seen;
  return filled;
}

}  // namespace efin
