#include "records_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <optional>

namespace efin::tools {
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

}  // namespace

bool OpenPlainFile(const std::string& path, std::ifstream& in) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    in.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary);
  close(fd);
  return in.is_open() && in.good();
}

std::string ValueText(const Json& v) {
  return v.kind == Json::Kind::kString || v.kind == Json::Kind::kNumber ? v.text : std::string();
}

// The next line of `in` into `line`, false at the end; a line longer than `longest` is read to
// its end but not kept (`tooLong`), so one huge line never fills the memory.
bool ReadLine(std::istream& in, std::string& line, std::size_t longest, bool& tooLong) {
  line.clear();
  tooLong = false;
  bool any = false;
  for (int c; (c = in.get()) != EOF;) {
    any = true;
    if (c == '\n') break;
    if (line.size() < longest)
      line.push_back(static_cast<char>(c));
    else
      tooLong = true;
  }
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
    object.members.emplace_back(name, Json{});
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


}  // namespace efin::tools
