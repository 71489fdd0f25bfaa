#include "Validacao_NFe.h"

#include <algorithm>
#include <type_traits>

namespace efin {
namespace {

constexpr std::size_t kShortString = 255;

// Decodes UTF-8; a byte that starts no valid sequence becomes U+FFFD, so nothing is split.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
    for (int k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      ok = (c >> 6) == 0x2;
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(U'\uFFFD');
      ++i;
    } else {
      out.push_back(cp);
      i += static_cast<std::size_t>(len);
    }
  }
  return out;
}

std::string Encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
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
  switch (kind) {
    case 'C':
    case 'c':
      filter(kTextSet, kAsciiText);
      if constexpr (!std::is_same_v<Text, std::string>) {
        Text plain = Unaccent(value);
        seen.unaccented = plain != value;
        value = std::move(plain);
      }
      break;
    case 'N':
    case 'n':
    case 'D':
    case 'd':
      filter(kNumericSet, kAsciiNumeric);
      break;
    default:
      break;
  }
  return value;
}

}  // namespace

bool ValidaCampo(TFieldTable& table, std::string_view key, char kind, int maxLength,
                 CleaningReport* report) {
  CleaningReport seen;
  int row = table.RowOf(key);
  if (row < 0) {
    table.SetValue(key, "");
    row = table.RowCount() - 1;
  }
  const std::string& value = table.ValueAt(row);
  std::string cleaned =
      std::all_of(value.begin(), value.end(), [](char c) { return (c & 0x80) == 0; })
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
