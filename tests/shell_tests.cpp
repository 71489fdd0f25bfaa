#include "typed_documents.h"
#include "commands.h"
#include "layout.h"
#include "path_binding.h"
#include "path_rows.h"
#include "test_support.h"
#include "typed_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace efin::testing;

// The log lines, typed once here; the other suites build theirs with `Line(loglines::...)`.
TEST(LogLines, AreTheSystemsOwnTexts) {
  namespace ll = efin::loglines;
  const std::pair<std::string, std::string> lines[] = {
      {ll::NovoOk("Evento X"),
       " - Evento X gerado com Sucesso! Clique em \"Salvar\" para gerar o arquivo XML referente "
       "a Evento X."},
      {ll::NovoFailed("Evento X"), " - Erro ao tentar gerar Evento X!"},
      {ll::SalvarOk("Evento X", "/t/a.xml"), " - Arquivo de Evento X(/t/a.xml) salvo com sucesso!"},
      {ll::SalvarFailed(), " - Erro ao tentar Salvar Nota Fiscal Eletronica!"},
      {ll::AbrirOk("Evento X"), " - Arquivo de Evento X carregado com sucesso!"},
      {ll::AbrirFailed("Evento X"),
       " - Erro ao tentar carregar arquivo de Evento X! Selecione a opção \"Validar\" para mais "
       "informações"},
  };
  for (const auto& [made, typed] : lines) EXPECT_EQ(made, typed);
  EXPECT_EQ(Line(ll::SalvarFailed()),
            "12/04/2016 14:05:09 - Erro ao tentar Salvar Nota Fiscal Eletronica!");
}

// A form whose document is a plain one and whose "1.Novo" and "Abrir" can be made to fail.
class FakeForm : public efin::IEventForm {
 public:
  bool loads = false, fail = false;
  std::function<void()> throwOnNovo;  // replaces the plain failure when set
  int novos = 0, abrirs = 0;
  std::unique_ptr<efin::core::TXMLDocument> doc;
  void Novo(efin::FieldTables&) override {
    ++novos;
    doc = std::make_unique<efin::core::TXMLDocument>("eFinanceira", "urn:fake");
    doc->SetEncoding("UTF-8");
    if (throwOnNovo) throwOnNovo();
    if (fail) throw efin::Error("no");
  }
  efin::AbrirMode Opening() const override {
    return loads ? efin::AbrirMode::kReadsTables : efin::AbrirMode::kShowsOnly;
  }
  void Abrir(efin::FieldTables&, const std::string&) override {
    ++abrirs;
    if (fail) throw efin::Error("no");
  }
  void SetMaxFileBytes(std::size_t) override {}
  std::optional<RowRef> RowOf(efin::core::NodeKey, std::string_view) const override { return std::nullopt; }
  efin::core::TXMLDocument* Document() const override { return doc.get(); }
  std::string_view EventElement() const override { return "evtFake"; }
};

efin::FormSpec FakeSpec() {
  return {"w",
          "t",
          "Evento Fake",
          "-EvFake.xml",
          {"ValueListEditor76", {{"Id", "3"}}, 43, 160},
          {"PageControl2", {{"P", {{"ValueListEditor3", {{"A", "1"}, {"B", "x"}}}}, {}}}, 0}};
}

class Commands : public ::testing::Test {
 protected:
  Commands() : editor(FakeSpec(), std::make_unique<FakeForm>()) {}
  FakeForm& form() { return static_cast<FakeForm&>(*editor.form); }
  Editor editor;
  TempDir dir;
};

TEST_F(Commands, NovoLogsSuccessOrFailure) {
  editor.commands.Novo();
  form().fail = true;
  editor.commands.Novo();
  // The failure says why on the line after its own.
  // A document built with errors says how many after its own line.
  EXPECT_EQ(editor.view.log,
            (std::vector<std::string>{Line(efin::loglines::NovoOk("Evento Fake")),
                                      Line(efin::loglines::NovoErrors(1)),
                                      Line(efin::loglines::NovoFailed("Evento Fake")),
                                      Line(" - no")}));
}

// The guard turns our own failures and exhausted memory into the failure line; anything else is
// a bug and must not be swallowed.
TEST_F(Commands, GuardCatchesTheErrorFamilyOnly) {
  const std::string failed = Line(efin::loglines::NovoFailed("Evento Fake"));
  form().throwOnNovo = [] { throw efin::ConversionError("x"); };
  editor.commands.Novo();
  EXPECT_EQ(editor.view.log.end()[-2], failed);
  form().throwOnNovo = [] { throw efin::core::XmlError("x"); };
  editor.commands.Novo();
  EXPECT_EQ(editor.view.log.end()[-2], failed);
  form().throwOnNovo = [] { throw std::bad_alloc(); };
  editor.commands.Novo();
  EXPECT_EQ(editor.view.log.end()[-2], failed);
  EXPECT_EQ(editor.view.log.back(), Line(" - memória insuficiente"));
  EXPECT_EQ(editor.view.log.size(), 6u) << "each failure and its reason";
  form().throwOnNovo = [] { throw std::logic_error("a bug"); };
  EXPECT_THROW(editor.commands.Novo(), std::logic_error);
}

TEST_F(Commands, SalvarProposesIdAndSuffixWritesShowsAndLogs) {
  editor.commands.Novo();
  const auto path = dir.Path("3-EvFake.xml");
  editor.view.saveAnswers = {path, path};
  editor.commands.Salvar();
  editor.commands.Salvar();  // replaces without asking
  // The second time, the file saved the first time (as after "Assinar"), not a name from the id.
  EXPECT_EQ(editor.view.proposedNames, (std::vector<std::string>{"3-EvFake.xml", path}));
  EXPECT_EQ(ReadFile(path), editor.DocumentText());
  EXPECT_EQ(editor.view.pagesShown, (std::vector<int>{0, 0}));
  EXPECT_EQ(editor.view.filesShown, (std::vector<std::string>{path, path}));
  ASSERT_EQ(editor.view.log.size(), 4u);
  EXPECT_EQ(editor.view.log[1], Line(efin::loglines::NovoErrors(1)));
  EXPECT_EQ(editor.view.log[2], Line(efin::loglines::SalvarOk("Evento Fake", path)));
  EXPECT_EQ(editor.view.log[3], editor.view.log[2]);
}

TEST_F(Commands, SalvarWithEmptyIdProposesTheSuffixAlone) {
  editor.Set("ValueListEditor76", "Id", "");
  editor.commands.Salvar();
  EXPECT_EQ(editor.view.proposedNames, (std::vector<std::string>{"-EvFake.xml"}));
}

TEST_F(Commands, CancelledDialogsLeaveNoTrace) {
  editor.commands.Novo();
  editor.view.log.clear();
  const auto before = editor.Snapshot();
  editor.commands.Salvar();
  editor.commands.Abrir();
  EXPECT_TRUE(editor.view.log.empty());
  EXPECT_TRUE(editor.view.pagesShown.empty());
  EXPECT_TRUE(editor.view.filesShown.empty());
  EXPECT_EQ(editor.Snapshot(), before);
}

TEST_F(Commands, DisplayOnlyAbrirShowsAnyFileWithoutReadingIt) {
  const auto path = dir.Path("qualquer.txt");
  WriteFile(path, "not an event");
  editor.view.openAnswers = {path};
  editor.commands.Abrir();
  EXPECT_EQ(form().abrirs, 0);
  EXPECT_EQ(editor.view.pagesShown, (std::vector<int>{0}));
  EXPECT_EQ(editor.view.filesShown, (std::vector<std::string>{path}));
  EXPECT_EQ(editor.view.log,
            (std::vector<std::string>{Line(efin::loglines::AbrirOk("Evento Fake"))}));
}

TEST_F(Commands, LoadingAbrirFailureLogsAndDoesNotShowTheFile) {
  form().loads = true;
  form().fail = true;
  editor.view.openAnswers = {dir.Path("x.xml")};
  editor.commands.Abrir();
  EXPECT_TRUE(editor.view.filesShown.empty());
  EXPECT_EQ(editor.view.log,
            (std::vector<std::string>{Line(efin::loglines::AbrirFailed("Evento Fake"))}));
}

TEST_F(Commands, LimparCamposSetsEveryRowOfEveryTableToZero) {
  editor.commands.Novo();
  editor.view.log.clear();
  editor.tables["ValueListEditor3"].SetValue("Extra", "y");  // a row the form never had
  editor.commands.LimparCampos();
  for (const auto& row : editor.Snapshot()) EXPECT_EQ(row.substr(row.size() - 2), "=0") << row;
  EXPECT_EQ(editor.Snapshot().size(), 4u);
  EXPECT_EQ(editor.view.pagesShown, (std::vector<int>{1}));
  EXPECT_EQ(editor.view.log, (std::vector<std::string>{Line("Campos limpos: 4 valores")}));
  EXPECT_NE(form().Document(), nullptr);
}

// A form whose event has one value, to check the rows engine against the form's tables.
class ToyEvent : public efin::core::TXMLNode {
 public:
  static constexpr std::string_view kElementName = "evtToy";
  static constexpr std::string_view kNamespace = "urn:toy";
  using TXMLNode::TXMLNode;
  std::string A() { return ChildText("a"); }
  void SetA(std::string_view v) { SetChildText("a", v); }
};
class ToyRoot : public efin::core::TXMLEFinanceiraBase<ToyEvent> {
 public:
  using TXMLEFinanceiraBase::TXMLEFinanceiraBase;
};
ToyEvent& Evt(ToyRoot& r) {
  return r.EventElement();
}

// The engine over one of the toy events' binding classes.
template <class Root>
struct FormOf : efin::EventForm {
  FormOf(std::vector<efin::FormRow> rows, const efin::FormSpec& spec,
         efin::AbrirMode abrir = efin::AbrirMode::kReadsTables)
      : EventForm(efin::BindingOf<Root>(), std::move(rows), spec, abrir) {}
};

TEST(FormRows, EveryRowMustNameATableAndKeyOfTheForm) {
  using efin::AsText;
  using efin::Field;
  using Form = FormOf<ToyRoot>;
  // Keys match without regard to letter case, as the tables look them up.
  const auto writeOnly = [] {
    return Field<ToyRoot>("ValueListEditor3", "a", 'C', 5, &Evt, &ToyEvent::SetA, AsText);
  };
  EXPECT_FALSE(Form({writeOnly()}, FakeSpec(), efin::AbrirMode::kShowsOnly).Loads());
  EXPECT_THROW(Form({writeOnly()}, FakeSpec()), std::logic_error) << "reads back with no getter";
  Form read({Field<ToyRoot>("ValueListEditor3", "A", 'C', 5, &Evt, &ToyEvent::SetA, AsText,
                            &ToyEvent::A)},
            FakeSpec());
  EXPECT_TRUE(read.Loads());
  EXPECT_THROW(
      Form({Field<ToyRoot>("ValueListEditor3", "Z", 'C', 5, &Evt, &ToyEvent::SetA, AsText)},
           FakeSpec()),
      std::logic_error);
  EXPECT_THROW(
      Form({Field<ToyRoot>("ValueListEditor9", "A", 'C', 5, &Evt, &ToyEvent::SetA, AsText)},
           FakeSpec()),
      std::logic_error);
}

// A form with one list page, to check list rows against the form's pages.
class ToyListEvent : public efin::core::TXMLNode {
 public:
  static constexpr std::string_view kElementName = "evtToy";
  static constexpr std::string_view kNamespace = "urn:toy";
  explicit ToyListEvent(xmlNodePtr e) : TXMLNode(e), b_(e, "b") {}
  efin::core::TXMLTextList& B() { return b_; }

 private:
  efin::core::TXMLTextList b_;
};
class ToyListRoot : public efin::core::TXMLEFinanceiraBase<ToyListEvent> {
 public:
  using TXMLEFinanceiraBase::TXMLEFinanceiraBase;
};
efin::core::TXMLTextList& BList(ToyListRoot& r) {
  return r.EventElement().B();
}

TEST(FormRows, ListRowsMustMatchTheListPagesOfTheForm) {
  using efin::TextList;
  using Form = FormOf<ToyListRoot>;
  efin::FormSpec spec = FakeSpec();
  spec.pages.pages.push_back({"L[x]", {{"ValueListEditor4", {{"B", "b1"}}}}, {}, true});
  // A row of the list page outside its list, or a list naming no list page, stops at start.
  EXPECT_THROW(Form({efin::Field<ToyListRoot>("ValueListEditor4", "B", 'C', 5, &BList,
                                              &efin::core::TXMLTextList::Add, efin::AsText)},
                    spec, efin::AbrirMode::kShowsOnly),
               std::logic_error);
  EXPECT_THROW(
      Form({TextList<ToyListRoot>("PageControl2", "M[x]", &BList, "ValueListEditor4", "B", 'C', 5)},
           spec),
      std::logic_error);
  efin::testing::Editor editor(
      spec,
      std::make_unique<Form>(std::vector<efin::FormRow>{TextList<ToyListRoot>(
                                 "PageControl2", "L[x]", &BList, "ValueListEditor4", "B", 'C', 5)},
                             spec));
  const int list = editor.tables.ListId("PageControl2", "L[x]");
  editor.tables.Add(list);
  editor.Set("ValueListEditor4", "B", "b2");
  editor.tables.Add(list);  // empty: writes nothing
  editor.tables.Add(list);
  editor.Set("ValueListEditor4", "B", " b4 ");
  editor.commands.Novo();
  EXPECT_NE(editor.DocumentText().find("<evtToy><b>b1</b><b>b2</b><b>b4</b></evtToy>"),
            std::string::npos)
      << editor.DocumentText();
  EXPECT_EQ(editor.Value("ValueListEditor4", "B"), "b4") << "the item shown, cleaned";
}

// ---- rows by element path, for event versions without typed classes ----

const efin::core::LayoutRule& ToyPathLayout() {
  static const efin::core::LayoutRule root = efin::core::ParseLayout(R"(eFinanceira [1..1]
  evtToy [1..1]
    ideEvento [1..1]
      a [1..1] xs:unsignedInt
      b [0..1] xs:string
    item [0..*]
      c [1..1] xs:string
      d [0..1] xs:unsignedByte
    opc [0..1]
      (one of)
        x [0..1] xs:string
        y [0..1] xs:string
    fim [0..1] xs:string
    @id)");
  return root;
}

efin::PathRows ToyPaths() {
  return efin::PathRows(ToyPathLayout(), "evtToy", "urn:toy:v2");
}

efin::FormSpec ToyPathSpec() {
  efin::FormSpec spec = FakeSpec();
  spec.pages.pages.push_back({"L[x]", {{"ValueListEditor4", {{"C", "c1"}, {"D", "7"}}}}, {}, true});
  return spec;
}

// Rows written out of the layout's order.
std::vector<efin::FormRow> ToyPathRows() {
  const efin::PathRows p = ToyPaths();
  return {p.Field("ValueListEditor3", "B", 'C', 5, "ideEvento/b"),
          p.List("PageControl2", "L[x]", "item",
                 {p.Field("ValueListEditor4", "D", 'N', 5, "item/d"),
                  p.Field("ValueListEditor4", "C", 'C', 5, "item/c")}),
          p.Field("ValueListEditor3", "A", 'N', 5, "ideEvento/a")};
}

// The engine over the toy's path rows.
std::unique_ptr<efin::EventForm> ToyPathForm(const efin::FormSpec& spec) {
  return std::make_unique<efin::EventForm>(ToyPaths().Binding(), ToyPathRows(), spec);
}

// Elements are made in the layout's order whatever the order of the rows; items in their order;
// "Abrir" reads every row and item back, adds nothing, and fails on a missing number.
TEST(PathRows, WriteInTheLayoutsOrderAndReadBack) {
  const efin::FormSpec spec = ToyPathSpec();
  efin::testing::Editor editor(spec, ToyPathForm(spec));
  const int list = editor.tables.ListId("PageControl2", "L[x]");
  editor.tables.Add(list);
  editor.Set("ValueListEditor4", "C", "c2");
  editor.Set("ValueListEditor4", "D", " 016");
  efin::testing::TempDir dir;
  const std::string saved = editor.NovoAndSave(dir.Path("toy.xml"));
  EXPECT_NE(saved.find("<evtToy><ideEvento><a>1</a><b>x</b></ideEvento><item><c>c1</c><d>7</d>"
                       "</item><item><c>c2</c><d>16</d></item></evtToy>"),
            std::string::npos)
      << saved;

  efin::testing::Editor reader(spec, ToyPathForm(spec));
  reader.view.openAnswers.push_back(dir.Path("toy.xml"));
  reader.commands.Abrir();
  EXPECT_EQ(reader.view.log.back(), Line(efin::loglines::AbrirOk("Evento Fake")));
  EXPECT_EQ(reader.tables.Count(reader.tables.ListId("PageControl2", "L[x]")), 2);
  EXPECT_EQ(reader.Value("ValueListEditor4", "C"), "c1") << "the first item is shown";
  EXPECT_EQ(reader.Value("ValueListEditor3", "A"), "1");
  EXPECT_EQ(reader.DocumentText(), saved);

  std::string noB = saved, noA = saved;
  noB.erase(noB.find("<b>x</b>"), 8);
  noA.erase(noA.find("<a>1</a>"), 8);
  WriteFile(dir.Path("sem-b.xml"), noB);
  WriteFile(dir.Path("sem-a.xml"), noA);
  reader.view.openAnswers = {dir.Path("sem-b.xml"), dir.Path("sem-a.xml")};
  reader.commands.Abrir();
  EXPECT_EQ(reader.view.log.back(), Line(efin::loglines::AbrirOk("Evento Fake")));
  EXPECT_EQ(reader.Value("ValueListEditor3", "B"), "");
  EXPECT_EQ(reader.DocumentText(), noB);
  // A required number missing opens too, its row empty: "1.Novo" leaves out a number nobody
  // chose, and what it saved must open again ("Validar" names what is missing).
  reader.commands.Abrir();
  EXPECT_EQ(reader.view.log.back(), Line(efin::loglines::AbrirOk("Evento Fake")));
  EXPECT_EQ(reader.Value("ValueListEditor3", "A"), "");
  EXPECT_EQ(reader.DocumentText(), noA);
}

// A path the description does not have, or one naming a group, stops the program at start.
// Items reached by index in any order, while items are added, removed and put out of the
// layout's order, are always the ones a walk from the first child finds.
TEST(PathRows, ItemsOfALongListAreFoundByIndexWhateverHappenedBefore) {
  using efin::core::ElementAtPath;
  const efin::core::LayoutRule& rule = ToyPathLayout().children.front();
  efin::core::TXMLDocument doc("eFinanceira", "urn:toy:v2");
  xmlNodePtr event = xmlNewChild(doc.RootElement(), doc.RootElement()->ns,
                                 reinterpret_cast<const xmlChar*>("evtToy"), nullptr);
  auto text = [](xmlNodePtr e) {
    return std::string(reinterpret_cast<const char*>(e->children->content));
  };
  auto set = [&](int k, const std::string& value) {
    const int at[] = {k};
    efin::core::TXMLNode::SetElementText(ElementAtPath(event, rule, "item/c", at), value);
  };
  auto nth = [&](int k) {  // the plain walk to the "c" of item k
    for (xmlNodePtr c = event->children; c != nullptr; c = c->next)
      if (xmlStrEqual(c->name, reinterpret_cast<const xmlChar*>("item")) && k-- == 0)
        return c->children;
    return static_cast<xmlNodePtr>(nullptr);
  };
  auto expectAll = [&](const char* when) {
    const int n = efin::core::CountAtPath(event, rule, "item", {});
    std::vector<int> order;  // the last first: a walk from a stale place would overrun
    for (int k = n - 1; k >= 0; --k) order.push_back(k);
    for (int k = 0; k < n; ++k) order.push_back(k);
    for (int k = 0; k < n; k += 7) order.push_back((k * 37) % n);
    for (int k : order) {
      const int at[] = {k};
      ASSERT_EQ(ElementAtPath(event, rule, "item/c", at), nth(k)) << when << ": item " << k;
    }
  };

  efin::core::TXMLNode::SetElementText(ElementAtPath(event, rule, "fim", {}), "f");
  for (int k = 0; k < 200; ++k) {
    efin::core::AddItemAtPath(event, rule, "item", {});
    set(k, "c" + std::to_string(k));
  }
  expectAll("written");
  EXPECT_EQ(text(event->last), "f") << "new items go before what the layout puts after them";

  xmlNodePtr gone = nth(50)->parent;
  xmlUnlinkNode(gone);
  efin::core::TXMLDocument::FreeSubtree(gone);
  expectAll("one removed");
  EXPECT_EQ(text(nth(50)), "c51");

  // A file out of the layout's order: an item after "fim", then one more added.
  xmlNodePtr late =
      xmlNewChild(event, event->ns, reinterpret_cast<const xmlChar*>("item"), nullptr);
  xmlNewTextChild(late, event->ns, reinterpret_cast<const xmlChar*>("c"),
                  reinterpret_cast<const xmlChar*>("late"));
  expectAll("one after the end");
  efin::core::AddItemAtPath(event, rule, "item", {});
  set(200, "new");
  expectAll("one added after it");
  EXPECT_EQ(text(nth(199)), "late");
}

TEST(PathRows, PathsOutsideTheDescriptionStopAtStart) {
  const efin::PathRows p = ToyPaths();
  EXPECT_THROW(p.Field("ValueListEditor3", "A", 'N', 5, "ideEvento/z"), std::logic_error);
  EXPECT_THROW(p.Field("ValueListEditor3", "A", 'N', 5, "ideEvento"), std::logic_error);
  EXPECT_THROW(p.List("PageControl2", "L[x]", "ideEvento", {}), std::logic_error);
  EXPECT_THROW(p.TextList("PageControl2", "L[x]", "item", "ValueListEditor4", "C", 'C', 5),
               std::logic_error);
  EXPECT_NO_THROW(p.Field("ValueListEditor3", "A", 'N', 5, "fim"));
}

// What the filer has none of stays out: an item whose rows are all empty, a group nobody wrote
// into; values in two alternatives of a choice make "1.Novo" fail with a line naming them.
TEST(PathRows, EmptyGroupsStayOutAndAChoiceTakesOneAlternative) {
  efin::FormSpec spec = ToyPathSpec();
  spec.pages.pages[0].table[0].rows = {{"A", "1"}, {"B", ""}, {"X", ""}, {"Y", ""}};
  const efin::PathRows p = ToyPaths();
  auto rows = ToyPathRows();
  rows.push_back(p.Field("ValueListEditor3", "X", 'C', 5, "opc/x"));
  rows.push_back(p.Field("ValueListEditor3", "Y", 'C', 5, "opc/y"));
  rows.push_back(p.Id("ValueListEditor76", "Id", 'C', 20));
  efin::testing::Editor editor(spec, std::make_unique<efin::EventForm>(p.Binding(), rows, spec));
  editor.Set("ValueListEditor4", "C", "");
  editor.Set("ValueListEditor4", "D", "");
  editor.commands.Novo();
  EXPECT_NE(editor.DocumentText().find("<evtToy id=\"3\"><ideEvento><a>1</a></ideEvento></evtToy>"),
            std::string::npos)
      << editor.DocumentText();

  editor.Set("ValueListEditor3", "X", "p");
  editor.commands.Novo();
  EXPECT_NE(editor.DocumentText().find("</ideEvento><opc><x>p</x></opc></evtToy>"),
            std::string::npos)
      << editor.DocumentText();

  editor.Set("ValueListEditor3", "Y", "q");
  editor.commands.Novo();
  EXPECT_EQ(editor.view.log.end()[-2], Line(efin::loglines::NovoFailed("Evento Fake")));
  EXPECT_EQ(editor.view.log.back(),
            Line(" - x e y são alternativas em opc: preencha só uma delas"));
}

}  // namespace
