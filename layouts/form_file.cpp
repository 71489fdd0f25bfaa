/*
 * Reads the line-based text of an edition's form file into an Overlay and checks its paths against
 * the edition's description. ParseOverlay looks at the grammar alone; ReadOverlay adds the check
 * of paths, and OverlayOf keeps the result for each edition. So a badly formed line and a path the
 * edition lacks both surface when the edition's overlay is first asked for.
 */
#include "form_file.h"

#include "path_binding.h"
#include "path_steps.h"

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace efin::layouts {

using core::LayoutRule;
using namespace steps;

Overlay ParseOverlay(std::string_view text) {
  Overlay out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string word, path, name;
    words >> word >> path;
    // The first word decides how a line is read; a line starting with none of these must be a move
    // or a starting value, handled at the end of the loop.
    const bool directive = word == "page" || word == "table" || word == "tabs" || word == "key" ||
                           word == "kind" || word == "open" || word == "front" ||
                           word == "position" || word == "inline" ||
                           word == "number" || word == "rows" || word == "skip" ||
                           word == "profile";
    if (directive) {
      if (word == "open") {
        if (path != "carregar") throw std::logic_error("a form line opens only 'carregar': " + line);
        out.carregar = true;
        continue;
      }
      if (word == "rows") {
        std::string length;
        words >> length;
        // Three digits at most keep stoi within range. Zero is refused because an originalLength
        // of 0 means that the file has no such line.
        if (path != "original" || length.empty() || length.size() > 3 ||
            length.find_first_not_of("0123456789") != std::string::npos || std::stoi(length) == 0)
          throw std::logic_error("rows are only 'original' with a length: " + line);
        out.originalLength = std::stoi(length);
        continue;
      }
      // The event is stored under the empty path, which ReadOverlay passes over when it checks
      // pages, tabs, keys and tables.
      if (path == ".") path.clear();  // the event itself
      if (word == "front" || word == "inline" || word == "skip") {
        (word == "front" ? out.fronts : word == "inline" ? out.inlined : out.skipped).insert(path);
        continue;
      }
      // Takes the rest of the line, so a caption may hold spaces.
      std::getline(words >> std::ws, name);
      if (name.empty()) throw std::logic_error("a form line without its name: " + line);
      if (word == "page") {
        // In the maps a later line for the same path replaces the earlier one; profile, moves and
        // defaults are lists and keep both.
        out.pages[path] = name;
      } else if (word == "tabs") {
        out.tabs[path] = name;
      } else if (word == "key") {
        out.keys[path] = name;
      } else if (word == "position") {
        // At most two digits, so positions run from 0 to 99.
        if (name.empty() || name.size() > 2 || name.find_first_not_of("0123456789") != std::string::npos)
          throw std::logic_error("a position is a small number: " + line);
        out.positions[path] = std::stoi(name);
      } else if (word == "kind") {
        const std::string length = name.size() > 2 ? Trim(name.substr(1)) : "";
        // "N 14" gives kind N and length 14, and "N" alone gives a kind without a length. "N14" is
        // refused, since a space must follow the letter.
        if ((name.size() != 1 && name[1] != ' ') ||
            (name.size() > 1 && (length.empty() || length.size() > 3 ||
                                 length.find_first_not_of("0123456789") != std::string::npos)))
          throw std::logic_error("a kind is one letter, then maybe a length: " + line);
        out.kinds[path] = name[0];
        // An entry is made only when a length is given, so that OriginalCleaning can tell an
        // absent one and use the overlay's.
        if (!length.empty()) out.lengths[path] = std::stoi(length);
      } else if (word == "profile") {
        out.profile.emplace_back(path, name);
      } else if (word == "number") {
        if (name != "u32" && name != "u8" && name != "u8/64" && name != "i64/32")
          throw std::logic_error("a number is u32, u8, u8/64 or i64/32: " + line);
        out.numbers[path] = name;
      } else {
        std::istringstream parts(name);
        Overlay::Table table;
        parts >> table.name;
        // A failed read can leave 0 in the number, so -1 is put back. The stream then stays
        // failed, which makes the key width -1 too: "Tabela 120" gives height 120 and key width
        // -1.
        if (!(parts >> table.height)) table.height = -1;
        if (!(parts >> table.keyWidth)) table.keyWidth = -1;
        out.tables[path] = table;
      }
      continue;
    }
    // The arrow is looked for before the equals sign, so a line holding both is a move.
    if (const std::size_t arrow = line.find(" -> "); arrow != std::string::npos) {
      out.moves.emplace_back(Trim(line.substr(0, arrow)), Trim(line.substr(arrow + 4)));
    } else if (const std::size_t eq = line.find(" ="); eq != std::string::npos) {
      // The value may be empty: "a/b =" sets an empty text, and "a/b = 1" sets "1".
      out.defaults.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 2)));
    } else {
      throw std::logic_error("a form line neither sets a value nor moves an element: " + line);
    }
  }
  return out;
}

// Kind and length fall back separately: with `rows original 60`, a path with only `kind PATH N`
// gives N and 60, and a path without a kind line gives C and 60.
std::pair<char, int> OriginalCleaning(const Overlay& overlay, std::string_view path) {
  const auto kind = overlay.kinds.find(path);
  const auto length = overlay.lengths.find(path);
  return {kind != overlay.kinds.end() ? kind->second : 'C',
          length != overlay.lengths.end() ? length->second : overlay.originalLength};
}

namespace {
// One edition's form file, read and checked against its description: a misspelt path stops the
// program the first time the edition is used.
Overlay ReadOverlay(const Edition& e) {
  // An edition without a form file has empty text here, which parses to an Overlay with nothing
  // set.
  Overlay o = ParseOverlay(e.form);
  const LayoutRule& event = EventRule(e);
  // RuleAtPath is called for its check alone and its result is dropped. "@id" is passed over
  // because it stands for an attribute, not an element. Lengths need no loop of their own: each is
  // set together with a kind for the same path.
  for (const auto& [path, value] : o.defaults)
    if (path != "@id") core::RuleAtPath(event, path);
  for (const auto* named : {&o.pages, &o.tabs, &o.keys})
    for (const auto& [path, name] : *named)
      if (!path.empty() && path != "@id") core::RuleAtPath(event, path);
  for (const auto& [path, table] : o.tables)
    if (!path.empty()) core::RuleAtPath(event, path);
  for (const std::string& path : o.fronts) core::RuleAtPath(event, path);
  for (const std::string& path : o.inlined) core::RuleAtPath(event, path);
  for (const std::string& path : o.skipped) core::RuleAtPath(event, path);
  for (const auto& [path, n] : o.positions) core::RuleAtPath(event, path);
  for (const auto& [path, kind] : o.kinds)
    if (path != "@id") core::RuleAtPath(event, path);
  for (const auto& [path, number] : o.numbers) core::RuleAtPath(event, path);
  for (const auto& [path, name] : o.profile) core::RuleAtPath(event, path);
  // Only the new path is checked, since the old one names an element of an earlier edition that
  // this description need not have.
  for (const auto& [old, now] : o.moves)
    if (!Anywhere(event, Split(now)))
      throw std::logic_error("the form file of " + std::string(e.event) + " " +
                             std::string(e.version) + " moves to " + now + ", which it lacks");
  return o;
}
}  // namespace

const Overlay& OverlayOf(const Edition& edition) {
  // Read when first asked, so a window starts with its own edition's file only.
  static std::mutex mutex;
  static std::map<const Edition*, std::unique_ptr<Overlay>> read;
  const std::lock_guard lock(mutex);
  // The key is the edition's address, so pass the registry's object rather than a copy. When
  // reading throws, the slot stays empty and the next call reads again.
  std::unique_ptr<Overlay>& slot = read[&edition];
  if (!slot) slot = std::make_unique<Overlay>(ReadOverlay(edition));
  return *slot;
}

}  // namespace efin::layouts
