/*
 * Adds findings for values still equal to the editor's examples, and picks the table row to open
 * when a finding is about a missing element. The first walks the document and the layout rules in
 * step, comparing leaf values with the edition's defaults. The second turns an element path into a
 * table and key through rowsByPath_, then borrows list items from neighbouring values. Both work
 * on libxml2 nodes that the document owns, so it must outlive the findings.
 */
#include "finding_rows.h"

#include "commands.h"
#include "efinanceira.h"
#include "xml_node.h"

#include <optional>
#include <string>
#include <string_view>

namespace efin {

bool OnlyTheFilerKnows(const core::LayoutRule& r) {
  // What only the filer can know: who (names, e-mails, CPFs and the company's identifiers) and
  // which receipt. An address, a phone or a semester's dates may well be the real ones.
  const std::string& name = r.name;
  // An enumerated value is a choice, so it is ruled out first. The rfind calls at position 0 are
  // prefix tests: "NomeDeclarado" matches, a name with "Nome" further in does not.
  return r.enumeration.empty() &&
         (r.kind == core::ValueKind::kCnpj || r.kind == core::ValueKind::kCpf ||
          r.kind == core::ValueKind::kNi || r.kind == core::ValueKind::kGiin ||
          name.rfind("Nome", 0) == 0 || name.rfind("nome", 0) == 0 || name == "Email" ||
          name == "nrRecibo" || name == "nrReciboEvento");
}

std::vector<validation::Finding> ExampleFindings(xmlDocPtr doc, const layouts::Edition& edition) {
  std::vector<validation::Finding> out;
  const layouts::Overlay& overlay = layouts::OverlayOf(edition);
  if (overlay.defaults.empty() || overlay.originalLength > 0) return out;
  const std::map<std::string, std::string, std::less<>> examples(overlay.defaults.begin(),
                                                                 overlay.defaults.end());
  xmlNodePtr root = xmlDocGetRootElement(doc);
  xmlNodePtr event = root != nullptr ? xmlFirstElementChild(root) : nullptr;
  const core::LayoutRule* eventRule = layouts::Description(edition).Child(edition.event);
  if (event == nullptr || eventRule == nullptr) return out;
  // A std::function so that the lambda can call itself. `plain` starts below the event and is the
  // key into the examples; `path` also carries the root and event names, for the finding.
  const std::function<void(xmlNodePtr, const core::LayoutRule&, const std::string&, const std::string&)>
      walk = [&](xmlNodePtr e, const core::LayoutRule& rule, const std::string& plain,
                 const std::string& path) {
        for (xmlNodePtr c = xmlFirstElementChild(e); c != nullptr; c = xmlNextElementSibling(c)) {
          const std::string name = reinterpret_cast<const char*>(c->name);
          const core::LayoutRule* r = rule.Child(name);
          // Without a rule there is nothing to judge the element by, and its whole subtree is
          // skipped, as is a signature's.
          if (r == nullptr || r->signature) continue;
          const std::string at = plain.empty() ? name : plain + "/" + name;
          if (r->type == core::ValueType::kGroup) {
            walk(c, *r, at, path + "/" + name);
            continue;
          }
          const auto example = examples.find(at);
          if (!OnlyTheFilerKnows(*r) || example == examples.end() || example->second.empty()) continue;
          // xmlNodeGetContent returns an allocated copy, so the comparison is made before xmlFree
          // and every path frees it. The match is exact: one extra space makes the value differ.
          xmlChar* text = xmlNodeGetContent(c);
          const bool same = text != nullptr && example->second == reinterpret_cast<const char*>(text);
          xmlFree(text);
          if (!same) continue;
          validation::Finding f;
          f.path = path + "/" + name;
          f.node = c;
          f.message = "\"" + example->second + "\" é o valor de exemplo do editor: troque-o pelo valor real";
          out.push_back(std::move(f));
        }
      };
  walk(event, *eventRule, "",
       std::string(reinterpret_cast<const char*>(root->name)) + "/" + std::string(edition.event));
  return out;
}


namespace {
// "eFinanceira/evtMovOpFin/mesCaixa/movOpFin/Conta[2]" -> "evtMovOpFin/mesCaixa/movOpFin/Conta".
std::string PathBelowRoot(std::string_view path) {
  const auto slash = path.find('/');
  return slash == std::string_view::npos ? std::string() : layouts::PlainPath(path.substr(slash + 1));
}

// The first element at or below `element` (in document order) whose value came from a row.
std::optional<IEventForm::RowRef> FirstRowBelow(const IEventForm& form, xmlNodePtr element) {
  // The element's own value comes before those of its descendants; the empty optional means the
  // whole subtree holds none.
  if (auto row = form.RowOf(core::KeyOf(element), "")) return row;
  for (xmlNodePtr c = element->children; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE)
      if (auto row = FirstRowBelow(form, c)) return row;
  return std::nullopt;
}
}  // namespace

void EditorCommands::LeadToMissing(const validation::Finding& f, ShownFinding& shown) const {
  // With f.path "eFinanceira/evtMovOpFin/ideDeclarado" and f.missing "NomeDeclarado" this gives
  // "evtMovOpFin/ideDeclarado/NomeDeclarado". A path with no slash is the root alone, so the
  // missing name stands by itself.
  const std::string path = PathBelowRoot(f.path) + (f.path.find('/') == std::string::npos ? "" : "/") +
                           f.missing;
  // The element itself, or the first value of the group it is.
  auto at = rowsByPath_.lower_bound(path);
  // lower_bound may land on an unrelated path, so only the path itself or one continuing it with
  // "/" counts. Otherwise `shown` stays as it came.
  if (at == rowsByPath_.end() ||
      (at->first != path && at->first.compare(0, path.size() + 1, path + "/") != 0))
    return;
  const auto& [table, key] = at->second;
  // The items of the lists on the way are those of the values beside it.
  std::vector<int> items;
  // Climbs from the finding's node and stops at the nearest ancestor with a filled row; the
  // document node, not being an element, ends the climb.
  for (xmlNodePtr e = f.node; e != nullptr && e->type == XML_ELEMENT_NODE; e = e->parent) {
    if (auto row = FirstRowBelow(*form_, e)) {
      items = row->items;
      break;
    }
  }
  const int list = tables_->ListOfTable(table);
  std::size_t depth = 0;
  for (int l = list; l >= 0; l = tables_->ParentList(l)) ++depth;
  // One item is needed per list enclosing the table. Neighbour items {2, 1} become {2} at depth 1,
  // and {2} becomes {2, 0} at depth 2, where 0 picks the first item.
  items.resize(depth, 0);
  shown.table = table;
  shown.key = key;
  shown.items = std::move(items);
  shown.where = Where(table, key, shown.items);
}

}  // namespace efin
