/*
 * Turns a layout's description and its form file into a window and the rows that tie its tables to
 * the document. Make finds the event's rule, lets Builder walk down it, producing pages and rows
 * side by side, and tries the result in a form. DescribedEdition puts that work off until a spec
 * or form is asked for and then shares it, while DescribedForm does it at once. EveryEdition joins
 * an editor's own editions with those made this way.
 */
#include "described_form.h"

#include "carry.h"
#include "path_rows.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

namespace efin {
namespace {

// Rows refer to their table and key by view: the names made here live as long as the program.
std::string_view Intern(std::string name) {
  static std::mutex lock;
  // A set does not move its elements when others are added, so the views handed out stay good.
  static std::set<std::string, std::less<>> names;
  const std::lock_guard guard(lock);
  // insert gives the stored name whether or not it was new, so equal names share one string.
  return *names.insert(std::move(name)).first;
}

// A table's height over the pages below it: room for its rows.
int HeightFor(std::size_t rows) {
  // Room for twelve rows at most: 3 rows give 3 * 18 + 26 = 80, and 12 or more give 242.
  return static_cast<int>(std::min<std::size_t>(rows, 12) * 18 + 26);
}

// Holds what stays the same during the walk down one edition. It keeps references to the edition,
// its overlay and the PathRows, which must outlive it.
class Builder {
 public:
  Builder(const layouts::Edition& edition, const PathRows& rows)
      : edition_(edition), overlay_(layouts::OverlayOf(edition)), p_(rows) {
    for (const auto& [path, value] : overlay_.defaults) defaults_[path] = value;
  }

  // The pages of the group `rule` at `path` into `page`, its rows into `rows`; `control` is the
  // page control below the page.
  void Fill(const core::LayoutRule& rule, const std::string& path, PageSpec& page,
            std::vector<FormRow>& rows, const std::string& control) const {
    const std::string_view table = TableName(path);
    std::vector<TFieldTable::Row> tableRows;
    std::vector<PageSpec> pages;
    std::vector<std::string> pagePaths;  // the element of each page
    int current = 0;
    for (const core::LayoutRule& c : rule.children) {
      if (c.signature) continue;
      // The event itself has the empty path, so its children start without a slash: "a", then
      // "a/b".
      const std::string at = path.empty() ? c.name : path + "/" + c.name;
      if (overlay_.skipped.count(at) != 0) continue;
      std::string caption = c.name;
      if (c.choice > 0) {
        // An alternative of choice 2 gets "um de: " when requiredChoices holds 2 and "ou: " when
        // it does not.
        const bool required = std::find(rule.requiredChoices.begin(), rule.requiredChoices.end(),
                                        c.choice) != rule.requiredChoices.end();
        caption = (required ? "um de: " : "ou: ") + caption;
      }
      if (c.Repeats()) caption += "[x]";
      // A caption from the form file replaces the whole one made above, its prefix and "[x]"
      // included.
      caption = Named(overlay_.pages, at, caption);
      const std::string_view key = Intern(Named(overlay_.keys, at, c.name));
      const bool original = overlay_.originalLength > 0;
      const auto kind = overlay_.kinds.find(at);
      // Plain variables, not a structured binding: the lambda below captures them.
      const std::pair<char, int> originalCleaning =
          original ? layouts::OriginalCleaning(overlay_, at) : std::pair<char, int>{0, -1};
      // When `original` is false this is just a filler: the uses of the length below are all
      // behind that flag.
      const int originalLength = originalCleaning.second;
      // The first source that applies decides: the form's own cleaning when `original`, then the
      // letter the form file gives this path, then 'N' for a number and 'C' for the rest.
      const char letter = original                        ? originalCleaning.first
                          : kind != overlay_.kinds.end() ? kind->second
                          : c.IsNumber()                 ? 'N'
                                                         : 'C';
      const auto number = overlay_.numbers.find(at);
      // Captures this turn's variables by reference, so it must not be kept beyond the turn.
      auto valueRow = [&](std::string_view inTable) {
        if (!original) return p_.Field(inTable, key, letter, at);
        return p_.Original(inTable, key, letter, originalLength, at,
                           number != overlay_.numbers.end() ? number->second : "");
      };
      // A single value outside any choice is a row of this page's table. Whatever passes this test
      // gets a page of its own or, if inlined, gives its pages to this page control.
      if (c.type != core::ValueType::kGroup && !c.Repeats() && c.choice == 0) {
        tableRows.push_back({std::string(key), Default(at)});
        rows.push_back(valueRow(table));
        continue;
      }
      const std::string_view captionView = Intern(caption);
      const std::string_view controlView = Intern(control);
      if (c.type != core::ValueType::kGroup) {
        // Taken before the page is added, so the size is the index the page is about to get. If
        // several pages are marked, the last one wins.
        if (overlay_.fronts.count(at) != 0) current = static_cast<int>(pages.size());
        const std::string_view own = TableName(at);
        PageSpec value{caption, {Table(at, own, {{std::string(key), Default(at)}}, false)}, {},
                       c.Repeats()};
        pages.push_back(std::move(value));
        pagePaths.push_back(at);
        if (c.Repeats() && original)
          rows.push_back(p_.TextList(controlView, captionView, at, own, key, letter, originalLength));
        else if (c.Repeats())
          rows.push_back(p_.TextList(controlView, captionView, at, own, key, letter));
        else
          rows.push_back(valueRow(own));
        continue;
      }
      if (!c.Repeats() && overlay_.inlined.count(at) != 0) {
        PageSpec held;
        // The group's rows go straight into `rows`, and `control` is passed on because its pages
        // end up in this page control: a list row inside must name the control its page really
        // stands in.
        Fill(c, at, held, rows, control);
        // With no page for the group, a table of its own would have nowhere to stand.
        if (!held.table.empty())
          throw std::logic_error("the group " + at + " has values: it cannot stand inline");
        for (const PageControlSpec& inner : held.controls)
          for (const PageSpec& p : inner.pages) {
            pages.push_back(p);
            // Inner pages are known here by caption, so a position for one is looked up under the
            // group's path and that caption, for example "a/ou: b".
            pagePaths.push_back(at + "/" + p.caption);
          }
        continue;
      }
      if (overlay_.fronts.count(at) != 0) current = static_cast<int>(pages.size());
      PageSpec group{caption, {}, {}, c.Repeats()};
      // Kept apart from `rows` because a repeated group wraps them in one list row, while a single
      // group hands them up as they are.
      std::vector<FormRow> groupRows;
      // Without a name in the form file the page control is called after the event and path, as in
      // "C:evtMovOpFin/a/b", so two groups do not share a made name.
      Fill(c, at, group, groupRows, Named(overlay_.tabs, at, "C:" + std::string(edition_.event) + "/" + at));
      pages.push_back(std::move(group));
      pagePaths.push_back(at);
      if (c.Repeats()) {
        rows.push_back(p_.List(controlView, captionView, at, std::move(groupRows)));
      } else {
        // A single group adds no item level, and its rows already carry their full paths, so they
        // can join the parent's.
        for (FormRow& r : groupRows) rows.push_back(std::move(r));
      }
    }
    if (!tableRows.empty())
      page.table.push_back(Table(path, table, std::move(tableRows), !pages.empty()));
    // Pages the form file puts elsewhere than the layout's order: those it places come first,
    // at their places, the others after them in the layout's order.
    std::vector<std::size_t> order(pages.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto placeOf = [&](std::size_t i) {
      const auto moved = overlay_.positions.find(pagePaths[i]);
      // Pages without a position count from 1000, behind any placed below that. With three pages
      // and the third placed at 0, the keys are 1000, 1001 and 0, and the order becomes 2, 0, 1.
      return moved != overlay_.positions.end() ? moved->second : 1000 + static_cast<int>(i);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return placeOf(a) < placeOf(b); });
    // `order` began as 0, 1, 2 and so on, so if it is still sorted no page has moved.
    if (!std::is_sorted(order.begin(), order.end())) {
      std::vector<PageSpec> sorted;
      for (std::size_t i : order) sorted.push_back(std::move(pages[i]));
      // `current` is an index into the old order, so it must follow its page: with the order 2, 0,
      // 1 a current of 0 becomes 1.
      const auto at = std::find(order.begin(), order.end(), static_cast<std::size_t>(current));
      current = static_cast<int>(at - order.begin());
      pages = std::move(sorted);
    }
    // A group without pages below it gets no page control at all.
    if (!pages.empty()) page.controls.push_back({control, std::move(pages), current});
  }

 private:
  std::string Default(const std::string& path) const {
    const auto it = defaults_.find(path);
    return it == defaults_.end() ? std::string() : it->second;
  }
  static std::string Named(const std::map<std::string, std::string, std::less<>>& names,
                           const std::string& path, std::string otherwise) {
    const auto it = names.find(path);
    return it != names.end() ? it->second : std::move(otherwise);
  }
  std::string_view TableName(const std::string& path) const {
    const auto it = overlay_.tables.find(path);
    return Intern(it != overlay_.tables.end() ? it->second.name
                                              : "T:" + std::string(edition_.event) + "/" + path);
  }
  // The table of the page of `path`; `over`: pages below it, so it takes room for its rows only.
  TableSpec Table(const std::string& path, std::string_view name,
                  std::vector<TFieldTable::Row> rows, bool over) const {
    const auto named = overlay_.tables.find(path);
    const bool given = named != overlay_.tables.end();
    int height = over ? HeightFor(rows.size()) : 0;
    // A negative height or key width in the form file leaves the one worked out here; 0 is taken
    // as given.
    if (given && named->second.height >= 0) height = named->second.height;
    // Without an entry in the form file the key column gets 8 for each byte of the longest key
    // plus 16, held between 150 and 300: a key of 20 gives 176, and one of 36 or more gives 300.
    std::size_t longest = 0;
    for (const auto& row : rows) longest = std::max(longest, row.first.size());
    // The keys are the layout's names, some long: the column shows them whole.
    int keyWidth = given ? 150 : std::clamp(static_cast<int>(longest) * 8 + 16, 150, 300);
    if (given && named->second.keyWidth >= 0) keyWidth = named->second.keyWidth;
    return {std::string(name), std::move(rows), height, keyWidth};
  }

  const layouts::Edition& edition_;
  const layouts::Overlay& overlay_;
  const PathRows& p_;
  std::map<std::string, std::string, std::less<>> defaults_;
};

// The finished parts of one edition. They are shared as const, and each form made from them takes
// copies of the binding and rows.
struct Made {
  FormSpec spec;
  std::vector<FormRow> rows;
  EventBinding binding;
  AbrirMode abrir = AbrirMode::kReadsTables;
};

std::shared_ptr<const Made> Make(const layouts::Edition& edition, const FormSpec& window) {
  const core::LayoutRule& root = layouts::Description(edition);
  const std::string event(edition.event);
  const core::LayoutRule* rule = root.Child(event);
  if (rule == nullptr) throw std::logic_error("the description has no " + event);
  const PathRows p(root, event, edition.Namespace());
  auto made = std::make_shared<Made>();
  made->spec = window;
  // Pages that `window` brings along are dropped, so a caller may pass the full spec of another
  // edition for its captions and strip.
  made->spec.pages = {"PageControl2", {}, 0};
  const layouts::Overlay& overlay = layouts::OverlayOf(edition);
  made->abrir = overlay.carregar ? AbrirMode::kShowsWithCarregar : AbrirMode::kReadsTables;
  // The id stands in the strip above the pages, out of Builder's reach, so its row is made here.
  // An event without an id, or a window without a strip row, gets none.
  if (rule->hasId && !window.strip.rows.empty()) {
    made->rows.push_back(p.Id(Intern(window.strip.name), Intern(window.strip.rows[0].first), 'C', 20));
    // Builder looks defaults up by element path, so the one filed under "@id" has to be put into
    // the strip here.
    for (const auto& [path, value] : overlay.defaults)
      if (path == "@id") made->spec.strip.rows[0].second = value;
  }
  const Builder builder(edition, p);
  PageSpec top;
  builder.Fill(*rule, "", top, made->rows, "PageControl2");
  // The event's own values (none in the published layouts) would sit on a page of their own.
  const bool ownPage = !top.table.empty();
  if (ownPage) made->spec.pages.pages.push_back({event, std::move(top.table), {}});
  if (!top.controls.empty()) {
    // A page with the event's own values goes in front and shifts the others by one: a current
    // page of 2 becomes 3.
    made->spec.pages.current = top.controls[0].current + (ownPage ? 1 : 0);
    for (PageSpec& page : top.controls[0].pages) made->spec.pages.pages.push_back(std::move(page));
  }
  made->binding = p.Binding();
  // With this set, Novo neither looks for conflicting alternatives nor drops empty groups or adds
  // required ones.
  made->binding.groupsAsWritten = overlay.originalLength > 0;
  // The form is made once here, so a description or form file it cannot take fails at start.
  EventForm check(made->binding, made->rows, made->spec, made->abrir);
  return made;
}

}  // namespace

LayoutEdition DescribedEdition(const layouts::Edition& edition, const FormSpec& window) {
  // Made when first asked for: an editor lists every edition of its event but starts with one,
  // and a switch of edition makes the other then.
  struct Lazy {
    std::once_flag once;
    std::shared_ptr<const Made> made;
  };
  // Both functions returned below hold this one Lazy, so whichever is called first does the work
  // for the other too.
  auto lazy = std::make_shared<Lazy>();
  // `window` is copied, but `edition` is held by reference and must outlive the returned
  // LayoutEdition.
  auto made = [lazy, &edition, window] {
    // If Make throws, call_once does not count the call as done, so the next request runs Make
    // again.
    std::call_once(lazy->once, [&] { lazy->made = Make(edition, window); });
    return lazy->made;
  };
  return {std::string(edition.version), [made] { return made()->spec; },
          [made] {
            const std::shared_ptr<const Made> m = made();
            return std::unique_ptr<IEventForm>(
                std::make_unique<EventForm>(m->binding, m->rows, m->spec, m->abrir));
          }};
}

std::unique_ptr<EventForm> DescribedForm(const layouts::Edition& edition, const FormSpec& window) {
  // Nothing is kept between calls: each one makes the whole form anew.
  const std::shared_ptr<const Made> made = Make(edition, window);
  return std::make_unique<EventForm>(made->binding, made->rows, made->spec, made->abrir);
}

const layouts::Edition& KnownEdition(std::string_view event, std::string_view version) {
  const layouts::Edition* edition = layouts::FindEdition(event, version);
  if (edition == nullptr)
    throw std::logic_error("no edition " + std::string(event) + " " + std::string(version));
  return *edition;
}

std::vector<LayoutEdition> EveryEdition(std::vector<LayoutEdition> own) {
  // The lines below ask the first edition for the window and the event, so there must be one.
  if (own.empty()) return own;
  const FormSpec window = own.front().spec();
  // Copied into a string because the form that gives the name is gone at the end of this
  // statement.
  const std::string event(own.front().form()->EventElement());
  std::vector<LayoutEdition> out;
  for (const layouts::Edition& e : layouts::Editions()) {
    if (e.event != event) continue;
    auto mine = std::find_if(own.begin(), own.end(),
                             [&](const LayoutEdition& o) { return o.version == e.version; });
    if (mine != own.end()) {
      out.push_back(std::move(*mine));
      // Taken out once moved from, so that what remains in `own` after the loop is just what the
      // registry does not list.
      own.erase(mine);
    } else {
      out.push_back(DescribedEdition(e, window));
    }
  }
  // A hand-made edition the registry does not list keeps its place at the end.
  for (LayoutEdition& o : own) out.push_back(std::move(o));
  return out;
}

}  // namespace efin
