/*
 * Finds what a code means by matching the end of its element's path. The table's text is split
 * into entries on the first call and kept, and each lookup then scans those entries.
 */
#include "editions.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace efin::layouts {

std::string CodeMeaning(std::string_view path, std::string_view code) {
  struct Entry {
    std::string suffix, code, meaning;
  };
  static const std::vector<Entry> table = [] {
    std::vector<Entry> out;
    std::string_view text = CodeMeaningsText();
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (line.empty() || line[0] == '#') continue;
      const std::size_t a = line.find(' ');
      // Only the first two spaces split a line, so the meaning may hold spaces: "a/b 1 Sim, em
      // parte" gives "a/b", "1" and "Sim, em parte".
      const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
      if (b == std::string_view::npos) throw std::logic_error("a code line without its meaning");
      out.push_back({std::string(line.substr(0, a)), std::string(line.substr(a + 1, b - a - 1)),
                     std::string(line.substr(b + 1))});
    }
    return out;
  }();
  // The longest suffix of whole steps that matches.
  const Entry* best = nullptr;
  for (const Entry& e : table) {
    if (e.code != code || e.suffix.size() > path.size()) continue;
    const std::size_t at = path.size() - e.suffix.size();
    // The suffix must start at a step: "Pais" matches "x/Pais" but not "x/OutroPais".
    if (path.substr(at) != e.suffix || (at > 0 && path[at - 1] != '/')) continue;
    // Of equally long suffixes the first in the table stays.
    if (best == nullptr || e.suffix.size() > best->suffix.size()) best = &e;
  }
  return best != nullptr ? best->meaning : std::string();
}

}  // namespace efin::layouts
