#include "records_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <cctype>
#include <optional>

namespace efin::filing {
namespace {

// The item number n of a column's step "name[n]" (`open` at its '['), from 1; nothing when it
// is not a number in the range a record may hold.
std::optional<std::size_t> ItemNumber(const std::string& step, std::size_t open) {
  const std::string digits = step.substr(open + 1, step.size() - open - 2);
  if (step.back() != ']' || digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const std::size_t n = std::stoul(digits);
  if (n == 0 || n > 100000) return std::nullopt;
  return n;
}

namespace json = simdjson::ondemand;

// Turns a line's JSON into a record, checking what simdjson lets pass but a layout value must
// not be: each error names the column (from 1) of the value it is about.
class JsonRecord {
 public:
  explicit JsonRecord(std::string_view line) : line_(line), padded_(line) {}

  Json Whole() {
    thread_local json::parser parser;
    json::document doc;
    Check(parser.iterate(padded_).get(doc), nullptr);
    Json value = Value(doc, 0);
    // Past the value only blanks: simdjson reads a value and stops, so what follows is ours.
    const char* rest = nullptr;
    if (doc.current_location().get(rest) == simdjson::SUCCESS) {
      const char* end = padded_.data() + line_.size();
      for (const char* p = rest; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') Fail(Column(p), "texto depois do objeto");
    }
    return value;
  }

 private:
  [[noreturn]] static void Fail(std::size_t column, const std::string& what) {
    throw Error("JSON mal formado" +
                (column > 0 ? " na coluna " + std::to_string(column) : std::string()) + ": " + what);
  }

  std::size_t Column(const char* at) const {
    const char* base = padded_.data();
    return at != nullptr && at >= base && at <= base + line_.size()
               ? static_cast<std::size_t>(at - base) + 1
               : 0;
  }
  // What went wrong, in the filer's words; `raw` the token it was about, when known.
  void Check(simdjson::error_code error, const char* at, std::string_view raw = {}) const {
    if (error == simdjson::SUCCESS) return;
    std::string what;
    switch (error) {
      case simdjson::STRING_ERROR:
        what = "escape inválido num texto";
        for (std::size_t k = raw.find("\\u"); k != std::string_view::npos; k = raw.find("\\u", k + 2))
          if (k + 3 < raw.size() && (raw[k + 2] == 'd' || raw[k + 2] == 'D') &&
              std::string_view("89abcdefABCDEF").find(raw[k + 3]) != std::string_view::npos)
            what = "surrogate sem par ou par de surrogates incompleto";
        break;
      case simdjson::UNCLOSED_STRING:
        what = "texto sem aspas de fechamento";
        break;
      case simdjson::UTF8_ERROR:
        what = "bytes que não são UTF-8";
        break;
      case simdjson::DEPTH_ERROR:
        what = "aninhado fundo demais";
        break;
      case simdjson::EMPTY:
        what = "falta um valor";
        break;
      case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
        what = "objeto ou lista sem fechamento, ou texto depois do objeto";
        break;
      case simdjson::UNESCAPED_CHARS:
        what = "caractere de controle num texto";
        break;
      case simdjson::TAPE_ERROR:
        what = "vírgulas, chaves, colchetes ou nomes fora do lugar";
        break;
      default:
        what = std::string("não é JSON (") + simdjson::error_message(error) + ")";
    }
    Fail(Column(at), what);
  }

  template <class V>
  std::string_view Raw(V& value) const {
    std::string_view raw = value.raw_json_token();
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r' ||
                            raw.back() == '\n'))
      raw.remove_suffix(1);
    return raw;
  }

  template <class V>
  Json Value(V& value, int depth) {
    if (depth > 64) Fail(0, "aninhado fundo demais");
    json::json_type type = json::json_type::null;
    Check(value.type().get(type), nullptr);
    Json v;
    switch (type) {
      case json::json_type::object: {
        v.kind = Json::Kind::kObject;
        json::object object;
        Check(value.get_object().get(object), nullptr);
        for (auto field : object) {
          std::string_view key;
          Check(field.unescaped_key().get(key), nullptr);
          json::value member;
          Check(field.value().get(member), nullptr);
          v.members.push_back({std::string(key), Value(member, depth + 1)});
        }
        break;
      }
      case json::json_type::array: {
        v.kind = Json::Kind::kArray;
        json::array array;
        Check(value.get_array().get(array), nullptr);
        for (auto element : array) {
          json::value item;
          Check(element.get(item), nullptr);
          v.items.push_back(Value(item, depth + 1));
        }
        break;
      }
      case json::json_type::string: {
        v.kind = Json::Kind::kString;
        const std::string_view raw = Raw(value);
        for (const char c : raw)
          if (static_cast<unsigned char>(c) < 0x20) Fail(Column(raw.data()), "caractere de controle num texto");
        std::string_view text;
        Check(value.get_string().get(text), raw.data(), raw);
        if (text.find('\0') != std::string_view::npos)
          Fail(Column(raw.data()), "\\u0000 num texto: nenhum arquivo XML pode levar esse caractere");
        v.text = std::string(text);
        break;
      }
      case json::json_type::number: {
        v.kind = Json::Kind::kNumber;
        const std::string_view raw = Raw(value);
        v.text = std::string(raw);
        // A value is kept as the filer wrote it: a number is taken only as plain digits, which
        // read the same whatever reads them; 1e3, 1.5 or 007 would each be bent by some reader.
        const std::string_view digits = raw.substr(!raw.empty() && raw[0] == '-' ? 1 : 0);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
            (digits.size() > 1 && digits[0] == '0'))
          Fail(Column(raw.data()), "o número " + v.text + " não é só de algarismos: escreva o "
               "valor entre aspas, como deve ficar no arquivo");
        break;
      }
      case json::json_type::boolean: {
        bool ignored = false;
        Check(value.get_bool().get(ignored), nullptr);
        v.kind = Json::Kind::kOther;  // no value of a layout
        break;
      }
      case json::json_type::null: {
        bool isNull = false;
        Check(value.is_null().get(isNull), nullptr);
        if (!isNull) Fail(0, "esperado null");
        v.kind = Json::Kind::kOther;
        break;
      }
    }
    return v;
  }

  std::string_view line_;
  simdjson::padded_string padded_;
};

}  // namespace

Json JsonReader::Whole() {
  return JsonRecord(text_).Whole();
}

std::string ValueText(const Json& v) {
  return v.kind == Json::Kind::kString || v.kind == Json::Kind::kNumber ? v.text : std::string();
}

// The next line of `in` into `line`, false at the end; a line longer than `longest` is read to
// its end but not kept (`tooLong`), so one huge line never fills the memory.
bool ReadLine(std::istream& in, std::string& line, std::size_t longest, bool& tooLong) {
  line.clear();
  tooLong = false;
  if (!in.good() || in.rdbuf() == nullptr) {
    in.setstate(std::ios::failbit);
    return false;
  }
  // A piece at a time through istream::getline, which scans the stream's buffer for the line's
  // end (a character at a time cost as much as the rest of reading a record); past `longest`
  // the rest of the line is skipped, never held. The stream's state ends as reading it
  // character by character would leave it.
  char piece[65536];
  bool any = false;
  for (;;) {
    in.getline(piece, sizeof piece);
    const auto got = static_cast<std::size_t>(in.gcount());
    any = any || got > 0;
    // A full piece without the line's end sets failbit; the line goes on.
    const bool full = in.fail() && !in.eof() && got == sizeof piece - 1;
    const std::size_t text = full || in.eof() ? got : got - 1;  // without the '\n'
    if (line.size() + text <= longest)
      line.append(piece, text);
    else
      tooLong = true;
    if (!full) break;
    in.clear(in.rdstate() & ~std::ios::failbit);
  }
  if (in.eof()) in.setstate(std::ios::failbit);  // as get() leaves it at the end
  return any;
}

// The record a CSV row names by its columns' paths ("a/b[2]/c", "@id"); an empty cell is a value
// left out.
Json RecordOfRow(const std::vector<std::string>& columns, const std::vector<std::string>& row) {
  Json record;
  record.kind = Json::Kind::kObject;
  auto member = [](Json& object, const std::string& name) -> Json& {
    for (auto& [key, value] : object.members)
      if (key == name) return value;
    object.members.push_back({name, Json{}});
    return object.members.back().second;
  };
  for (std::size_t k = 0; k < columns.size() && k < row.size(); ++k) {
    if (row[k].empty()) continue;
    if (columns[k] == "@id") {
      Json& id = member(record, "id");
      id.kind = Json::Kind::kString;
      id.text = row[k];
      continue;
    }
    Json* at = &record;
    std::size_t start = 0;
    for (;;) {
      const std::size_t slash = columns[k].find('/', start);
      std::string step = columns[k].substr(start, slash == std::string::npos ? slash : slash - start);
      const bool last = slash == std::string::npos;
      std::size_t index = 0;
      bool repeated = false;
      if (const auto open = step.find('['); open != std::string::npos) {
        const auto n = ItemNumber(step, open);
        if (!n) throw Error("coluna " + columns[k] + ": o número do item não é de 1 a 100000");
        index = *n - 1;
        repeated = true;
        step = step.substr(0, open);
      }
      Json* next = &member(*at, step);
      if (repeated) {
        next->kind = Json::Kind::kArray;
        while (next->items.size() <= index) next->items.push_back(Json{last ? Json::Kind::kString : Json::Kind::kObject, {}, {}, {}});
        next = &next->items[index];
      }
      if (last) {
        next->kind = Json::Kind::kString;
        next->text = row[k];
        break;
      }
      if (next->kind != Json::Kind::kObject) next->kind = Json::Kind::kObject;
      at = next;
      start = slash + 1;
    }
  }
  return record;
}

// A header's column as the layout spells it: blanks around it and the case of its names do not
// matter ("IdeEvento/TPAMB " is "ideEvento/tpAmb"). A name the layout does not have stays as
// written, for ColumnProblem to name.
std::string CanonicalColumn(const core::LayoutRule& event, std::string column) {
  const std::size_t first = column.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  column = column.substr(first, column.find_last_not_of(" \t") - first + 1);
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
        return false;
    return true;
  };
  if (same(column, "@id")) return "@id";
  std::string out;
  const core::LayoutRule* at = &event;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = column.find('/', start);
    std::string step = column.substr(start, slash == std::string::npos ? slash : slash - start);
    const std::size_t open = step.find('[');
    const std::string name = step.substr(0, open);
    const core::LayoutRule* child = at != nullptr ? at->Child(name) : nullptr;
    if (child == nullptr && at != nullptr)
      for (const core::LayoutRule& c : at->children)
        if (same(c.name, name)) child = &c;
    if (child != nullptr) step = child->name + (open == std::string::npos ? "" : step.substr(open));
    out += (out.empty() ? "" : "/") + step;
    if (slash == std::string::npos) return out;
    at = child;
    start = slash + 1;
  }
}

// Why a column names no value of the edition ("" when it does).
std::string ColumnProblem(const core::LayoutRule& event, const std::string& column) {
  if (column == "@id") return "";
  const core::LayoutRule* at = &event;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = column.find('/', start);
    std::string step = column.substr(start, slash == std::string::npos ? slash : slash - start);
    const auto open = step.find('[');
    const bool indexed = open != std::string::npos;
    if (indexed && !ItemNumber(step, open))
      return step + ": o número do item, entre colchetes, deve ser de 1 a 100000";
    if (indexed) step = step.substr(0, open);
    const core::LayoutRule* child = at->Child(step);
    if (child == nullptr || child->signature)
      return step + " não está previsto no leiaute dentro de " + at->name;
    if (child->Repeats() != indexed)
      return child->Repeats() ? step + " se repete: use " + step + "[1], " + step + "[2]..."
                              : step + " não se repete: sem [n]";
    if (slash == std::string::npos)
      return child->type == core::ValueType::kGroup ? step + " é um grupo, não um valor" : "";
    at = child;
    start = slash + 1;
  }
}


}  // namespace efin::filing
