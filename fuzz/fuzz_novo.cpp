// Arbitrary values in arbitrary rows of one edition of one editor (the input's first byte picks
// it, so every edition is reached across a run), items added, removed and shown in arbitrary
// lists, then "1.Novo": the command ends with its line, and whatever document it leaves is
// well-formed XML that loads back.

#include "test_support.h"
#include "registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace efin;

using testing::Require;

// Records of [table][row][length][value bytes] set values before "1.Novo"; a record
// [255][list][operation] adds, removes or shows an item of a list instead.
void RunOne(FormSpec spec, std::unique_ptr<IEventForm> form, const uint8_t* data, size_t size) {
  testing::Editor h(std::move(spec), std::move(form));
  std::vector<TFieldTable*> all;
  auto collect = [&] {
    all.clear();
    for (auto& [name, table] : h.tables.All()) all.push_back(&table);
  };
  collect();
  for (size_t i = 0; i + 3 <= size;) {
    if (data[i] == 255 && h.tables.ListCount() > 0) {
      const int list = data[i + 1] % h.tables.ListCount();
      const int op = data[i + 2];
      i += 3;
      if (op % 3 == 0)
        h.tables.Add(list);
      else if (op % 3 == 1)
        h.tables.Remove(list);
      else
        h.tables.Show(list, op / 3 % 4);
      collect();
      if (all.empty()) return;
      continue;
    }
    TFieldTable& table = *all[data[i] % all.size()];
    const int row = data[i + 1] % table.RowCount();
    size_t length = data[i + 2];
    if (length == 255) length = 4000;  // now and then a very long value
    i += 3;
    std::string value(reinterpret_cast<const char*>(data + i), std::min(length, size - i));
    i += value.size();
    table.SetValueAt(row, value);
  }
  auto& view = h.view;
  h.commands.Novo();
  // The failure line and what to mend (two alternatives of a choice filled); or the success
  // line, then what the cleaning changed (each change listed as a warning) and how many errors
  // the document has, each when there is any.
  Require(view.log.size() >= 1 && view.log.size() <= 3, "Novo logs one line to three");
  const bool built = view.log.front().find("gerado com Sucesso!") != std::string::npos;
  Require(built || view.log.front().find("Erro ao tentar gerar") != std::string::npos,
          "Novo starts with its success or failure line");
  Require(built || view.log.size() == 2, "a failed Novo says why, in one line");
  if (built) {
    std::size_t at = 1;
    if (at < view.log.size() && view.log[at].find("A limpeza mudou") != std::string::npos) ++at;
    if (at < view.log.size() && view.log[at].find("O documento tem ") != std::string::npos) ++at;
    Require(at == view.log.size(),
            "after its success line, Novo says what the cleaning changed, then how many errors");
  }
  for (const ShownFinding& f : view.findings)
    Require(f.severity == "Aviso" && !f.key.empty(), "the cleaning's findings lead to a row");
  core::TXMLDocument* doc = h.form->Document();
  Require(doc != nullptr, "Novo always makes a document");
  const std::string text = doc->SaveToString();
  try {
    core::TXMLDocument::LoadFromMemory(text);
  } catch (const std::exception&) {
    std::fprintf(stderr, "%s\n", text.c_str());
    Require(false, "the built document loads back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<LayoutEdition> editions = [] {
    std::vector<LayoutEdition> all;
    for (const events::EditorEntry& e : events::Editors())
      for (LayoutEdition& edition : e.editions()) all.push_back(std::move(edition));
    return all;
  }();
  if (size == 0) return 0;
  const LayoutEdition& edition = editions[data[0] % editions.size()];
  RunOne(edition.spec(), edition.form(), data + 1, size - 1);
  return 0;
}
