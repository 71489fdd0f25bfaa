/*
 * Exercises the XML document core through a small invented event layout, then the escaping of
 * printed text, the replacing of files and ordered runs on worker processes. The toy classes tie
 * typed accessors to element names; a test makes a document or loads one from a temporary folder,
 * goes through EventElement to groups and lists, and compares the tree as saved text. Reading a
 * value can create its element, so the order of calls in a test is part of what it expects. The
 * group tests stage files first and put them in place in a second step. The worker tests hand
 * OrderedRun a set of callbacks and look at what comes back in the parent.
 */
#include "typed_documents.h"
#include "efinanceira.h"
#include "file_target.h"
#include "number_parse.h"
#include "ordered_run.h"
#include "printable.h"
#include "test_core.h"

#include <gtest/gtest.h>

#include <libxml/globals.h>
#include <libxml/parserInternals.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <cstdint>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace toy {
using namespace efin::core;

// The XML literals in the tests repeat this text, so both must change together or loading will
// refuse them.
constexpr const char* kNs = "urn:toy:v1";

// Carries no element name: the list that holds it supplies one, which lets the same class serve as
// `item` and as `mes`.
class TXMLItem : public TXMLNode {
 public:
  using TXMLNode::TXMLNode;
  std::string Valor() { return ChildText("valor"); }
  void SetValor(std::string_view v) { SetChildText("valor", v); }
};
using TXMLItemList = TXMLNodeList<TXMLItem>;

// One element that mixes single values with two repeated children, which is what makes positions
// among the host's children differ from positions in a list.
class TXMLGrupo : public TXMLNode {
 public:
  // Both lists get the group's own element as host and pick out their items by name, so items
  // stand among `texto`, `inteiro` and each other.
  explicit TXMLGrupo(xmlNodePtr e) : TXMLNode(e), itens_(e, "item"), codigos_(e, "codigo") {}
  std::string Texto() { return ChildText("texto"); }
  // The numeric getters throw ConversionError on an empty element, and a missing one is created
  // empty before that happens.
  uint32_t Inteiro() { return ChildUInt32("inteiro"); }
  uint8_t Octeto() { return ChildByte("octeto"); }
  int64_t Grande() { return ChildInt64("grande"); }
  TXMLItemList& Item() { return itens_; }
  TXMLTextList& Codigo() { return codigos_; }
  void SetTexto(std::string_view v) { SetChildText("texto", v); }
  void SetInteiro(uint32_t v) { SetChildUInt32("inteiro", v); }
  void SetOcteto(uint8_t v) { SetChildByte("octeto", v); }
  void SetGrande(int64_t v) { SetChildInt64("grande", v); }

 private:
  TXMLItemList itens_;
  TXMLTextList codigos_;
};

// An element that is itself the list of its `mes` children.
class TXMLMeses : public TXMLNodeList<TXMLItem> {
 public:
  explicit TXMLMeses(xmlNodePtr e) : TXMLNodeList(e, "mes") {}
  TXMLItem& Mes(int i) { return Item(i); }
};

// The event type handed to the root template. NewEventDocument gets no name or namespace at run
// time, so both come from the constants here.
class TXMLEvtToy : public TXMLNode {
 public:
  static constexpr std::string_view kElementName = "evtToy";
  static constexpr std::string_view kNamespace = kNs;
  using TXMLNode::TXMLNode;
  std::string Id() { return AttributeText("id"); }
  // The first access creates the group; later ones return the same object, so references taken
  // from it stay usable between calls.
  TXMLGrupo& Grupo() { return ChildNode<TXMLGrupo>("grupo"); }
  TXMLMeses& Meses() { return ChildNode<TXMLMeses>("meses"); }
  void SetId(std::string_view v) { SetAttributeText("id", v); }
};

class Root : public TXMLEFinanceiraBase<TXMLEvtToy> {
 public:
  using TXMLEFinanceiraBase::TXMLEFinanceiraBase;
};
using Doc = TEventDocument<Root>;
}  // namespace toy

namespace {
using efin::ConversionError;
using efin::core::XmlError;

// Ends with the line break that follows the declaration, because Body cuts off exactly this many
// bytes.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// The saved document without its declaration and without one final line break, so expected texts
// can be written as plain elements. It returns a value, so it can use EXPECT but not ASSERT, which
// needs a void function.
std::string Body(const toy::Doc& doc) {
  std::string s = doc.Document().SaveToString();
  EXPECT_EQ(s.rfind(kDecl, 0), 0u) << s;
  s = s.substr(kDecl.size());
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

toy::Doc NewDoc() {
  auto doc = efin::core::NewEventDocument<toy::Root>();
  // Without this the declaration would not name an encoding and the check against kDecl in Body
  // would fail.
  doc.Document().SetEncoding("UTF-8");
  return doc;
}

// GoogleTest builds a new fixture for each test, so each one gets a folder of its own and may
// count the entries in it.
class TempFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  // Returns the full path for use in the same expression; writing to a name again replaces the
  // content, which the loops over cases rely on.
  std::string Write(const std::string& name, const std::string& text) const {
    efin::testing::WriteFile(Path(name), text);
    return Path(name);
  }
  static std::string Read(const std::string& path) { return efin::testing::ReadFile(path); }
  efin::testing::TempDir dir_;
};

TEST(DocumentCore, NewDocumentSavedAtOnceHoldsDeclarationAndEmptyRoot) {
  auto doc = NewDoc();
  // The root is empty because the event element is made on the first call of EventElement, which
  // has not happened yet.
  EXPECT_EQ(doc.Document().SaveToString(), kDecl + "<eFinanceira xmlns=\"urn:toy:v1\"/>\n");
}

TEST(DocumentCore, ChildrenAreCreatedOnFirstAccessInOrderOfAccess) {
  auto doc = NewDoc();
  auto& evt = doc->EventElement();
  // This read already creates `texto`, which is why it comes before `inteiro` in the result
  // although its value is set last.
  EXPECT_EQ(evt.Grupo().Texto(), "");
  evt.SetId("3");
  evt.Grupo().SetInteiro(7);
  evt.Grupo().SetTexto("a<b&c");
  EXPECT_EQ(Body(doc),
            "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy id=\"3\"><grupo><texto>a&lt;b&amp;c</texto>"
            "<inteiro>7</inteiro></grupo></evtToy></eFinanceira>");
  EXPECT_EQ(&evt.Grupo(), &doc->EventElement().Grupo()) << "same element, same object";
}

TEST(DocumentCore, NumericValuesWriteTheirExactText) {
  auto doc = NewDoc();
  auto& g = doc->EventElement().Grupo();
  // The setters work on the same group one after another, so a later case overwrites the number an
  // earlier one left. 4294967295 is written as "-1", its 32 bits taken as signed, and 300 becomes
  // 300 - 256 = 44 in the cast.
  const struct {
    std::function<void()> write;
    const char* element;
    const char* text;
  } cases[] = {
      {[&] { g.SetInteiro(4294967295u); }, "inteiro", "-1"},
      {[&] { g.SetInteiro(2); }, "inteiro", "2"},
      {[&] { g.SetOcteto(static_cast<uint8_t>(300)); }, "octeto", "44"},
      {[&] { g.SetOcteto(255); }, "octeto", "255"},
      {[&] { g.SetGrande(-5); }, "grande", "-5"},
      {[&] { g.SetGrande(INT64_MAX); }, "grande", "9223372036854775807"},
  };
  for (const auto& c : cases) {
    c.write();
    const std::string body = Body(doc);
    // The "<" after the value makes the match exact: a wrong "25" would not pass for "2".
    EXPECT_NE(body.find("<" + std::string(c.element) + ">" + c.text + "<"), std::string::npos)
        << body;
  }
}

TEST_F(TempFiles, NumericValuesReadByTheirRules) {
  const auto path = Write("r.xml",
                          "<eFinanceira xmlns='urn:toy:v1'><evtToy><grupo>"
                          "<inteiro>-1</inteiro><octeto>300</octeto><grande>-5</grande>"
                          "</grupo></evtToy></eFinanceira>");
  auto doc = efin::core::LoadEventDocument<toy::Root>(path);
  auto& g = doc->EventElement().Grupo();
  // The reverse of writing: "-1" wraps to the largest 32-bit value, and "300" keeps its low eight
  // bits, 44.
  EXPECT_EQ(g.Inteiro(), 4294967295u);
  EXPECT_EQ(g.Octeto(), 44);
  EXPECT_EQ(g.Grande(), -5);
  g.SetTexto("abc");
  g.SetInteiro(12);
  // Read once more after two siblings were written, since creating `texto` and changing `inteiro`
  // must not disturb where `octeto` is found.
  EXPECT_EQ(g.Octeto(), 44);
}

TEST(DocumentCore, ReadingAMissingOrBadNumberFailsAndLeavesTheElement) {
  auto doc = NewDoc();
  auto& g = doc->EventElement().Grupo();
  EXPECT_THROW(g.Inteiro(), ConversionError);
  EXPECT_THROW(g.Octeto(), ConversionError);
  EXPECT_THROW(g.Grande(), ConversionError);
  g.SetTexto("x");
  // The failed reads leave their elements behind in the order they were asked for, and `texto`
  // comes after them.
  EXPECT_EQ(Body(doc),
            "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy><grupo><inteiro></inteiro>"
            "<octeto></octeto><grande></grande><texto>x</texto></grupo></evtToy></eFinanceira>");
}

TEST_F(TempFiles, TextOfAnElementMustBeOneTextOrCdataChild) {
  const auto path = Write("t.xml",
                          "<eFinanceira xmlns='urn:toy:v1'><evtToy><grupo>"
                          "<texto><![CDATA[a<b]]></texto><inteiro><x/></inteiro>"
                          "<grande>1<!-- c -->2</grande></grupo></evtToy></eFinanceira>");
  auto doc = efin::core::LoadEventDocument<toy::Root>(path);
  auto& g = doc->EventElement().Grupo();
  // A CDATA section counts as text and is returned without its markup.
  EXPECT_EQ(g.Texto(), "a<b");
  EXPECT_THROW(g.Inteiro(), XmlError);
  // Writing is refused as well, so a value cannot silently replace child elements.
  EXPECT_THROW(g.SetInteiro(1), XmlError);
  // The comment splits the content into three nodes, text, comment and text, so the number is
  // refused instead of being read as 1 or 12.
  EXPECT_THROW(g.Grande(), XmlError);
}

TEST(DocumentCore, IdAttributeIsReplacedAndCreatedEmptyWhenRead) {
  auto doc = NewDoc();
  auto& evt = doc->EventElement();
  // Reading an absent id gives "" and creates the attribute; the two writes that follow replace
  // its value instead of adding a second one.
  EXPECT_EQ(evt.Id(), "");
  evt.SetId("1");
  evt.SetId("2");
  EXPECT_EQ(evt.Id(), "2");
  EXPECT_EQ(Body(doc), "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy id=\"2\"/></eFinanceira>");
}

TEST(DocumentCore, HostedListAddsAfterLaterSiblingsAndInsertsAtPosition) {
  auto doc = NewDoc();
  auto& g = doc->EventElement().Grupo();
  g.Item().Add().SetValor("a");
  g.SetTexto("t");
  g.Item().Add().SetValor("c");
  // The host's children are item a, `texto` and item c at this point, so position 1 lies before
  // `texto` and the new item becomes the second in the list.
  g.Item().Insert(1).SetValor("b");  // position among all the host's children
  ASSERT_EQ(g.Item().Count(), 3);
  EXPECT_EQ(g.Item().Item(0).Valor(), "a");
  EXPECT_EQ(g.Item().Item(1).Valor(), "b");
  EXPECT_EQ(g.Item().Item(2).Valor(), "c");
  // Nodes and Item give the same object for the same index, not two wrappers around one element.
  EXPECT_EQ(&g.Item().Nodes(2), &g.Item().Item(2));
  EXPECT_EQ(Body(doc),
            "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy><grupo><item><valor>a</valor></item>"
            "<item><valor>b</valor></item><texto>t</texto><item><valor>c</valor></item>"
            "</grupo></evtToy></eFinanceira>");
}

// A value after a long list is found where it is after items come and go, and made again once
// its element is gone.
TEST(DocumentCore, ValueAfterALongListIsFoundAfterTheTreeChanges) {
  auto doc = NewDoc();
  auto& g = doc->EventElement().Grupo();
  // A hundred items put `texto` far down among the children, so a position remembered from an
  // earlier search would be wrong once items come or go.
  for (int k = 0; k < 100; ++k) g.Item().Add().SetValor(std::to_string(k));
  g.SetTexto("t");
  EXPECT_EQ(g.Texto(), "t");
  g.Item().Insert(0).SetValor("first");
  // One item was inserted and one deleted, so the count is back at 100 while the elements before
  // `texto` are no longer the same.
  g.Item().Delete(50);
  EXPECT_EQ(g.Texto(), "t");
  g.SetTexto("u");
  xmlNodePtr texto = g.DOMNode()->last;
  ASSERT_TRUE(xmlStrEqual(texto->name, reinterpret_cast<const xmlChar*>("texto")));
  // The element must leave the tree before it is freed, or its parent and siblings would keep
  // pointing at released memory.
  xmlUnlinkNode(texto);
  efin::core::TXMLDocument::FreeSubtree(texto);
  // Reading makes a new empty `texto` at the end of the group; a pointer kept from before would
  // lead to the freed element.
  EXPECT_EQ(g.Texto(), "");
  g.SetTexto("v");
  EXPECT_EQ(Body(doc).find("<texto>u</texto>"), std::string::npos);
  EXPECT_NE(Body(doc).find("</item><texto>v</texto></grupo>"), std::string::npos);
}

// An item freed from outside its list (as an empty group is left out at the end of building)
// is no longer one of the list's items.
TEST(DocumentCore, ListForgetsItemsFreedFromOutsideIt) {
  auto doc = NewDoc();
  auto& meses = doc->EventElement().Meses();
  for (const char* v : {"1", "2", "3"}) meses.Add().SetValor(v);
  // Removes an item by its node, without telling the list. The reference passed in must not be
  // used afterwards.
  auto freeFromOutside = [](efin::core::TXMLNode& item) {
    xmlNodePtr node = item.DOMNode();
    xmlUnlinkNode(node);
    efin::core::TXMLDocument::FreeSubtree(node);
  };
  freeFromOutside(meses.Mes(1));
  // Item "2" is gone, so "3" moves from index 2 to index 1.
  ASSERT_EQ(meses.Count(), 2);
  EXPECT_EQ(meses.Mes(1).Valor(), "3");
  meses.Add().SetValor("4");
  // The list is 1, 3, 4 here, so index 0 takes out "1" and leaves 3 and 4.
  meses.Delete(0);
  EXPECT_EQ(meses.Count(), 2);
  EXPECT_EQ(meses.Mes(0).Valor(), "3");
  EXPECT_EQ(meses.Mes(1).Valor(), "4");
  // Adding or inserting first thing after such a change counts the new item once.
  freeFromOutside(meses.Mes(0));
  // No Count or Mes call comes between freeing "3" and this Add, so the list has to notice the
  // loss inside Add itself; 4 and 5 remain.
  meses.Add().SetValor("5");
  EXPECT_EQ(meses.Count(), 2);
  freeFromOutside(meses.Mes(0));
  // The same for Insert: with "4" just freed, "6" goes in front of "5" and the count is 2, not 3.
  meses.Insert(0).SetValor("6");
  ASSERT_EQ(meses.Count(), 2);
  EXPECT_EQ(meses.Mes(0).Valor(), "6");
  EXPECT_EQ(meses.Mes(1).Valor(), "5");
}

TEST(DocumentCore, ListPositionsOutsideTheListFailWithoutCreatingAnything) {
  auto doc = NewDoc();
  auto& meses = doc->EventElement().Meses();
  // Taken after Meses(), because that access itself creates the empty `meses` element.
  const std::string before = Body(doc);
  EXPECT_THROW(meses.Mes(0), XmlError);
  EXPECT_THROW(meses.Nodes(-1), XmlError);
  EXPECT_THROW(meses.Delete(0), XmlError);
  // On an empty list 2 lies beyond the end. The position must be checked before the new element is
  // made, or a stray `mes` would show up in the comparison below.
  EXPECT_THROW(meses.Insert(2), XmlError);
  EXPECT_EQ(Body(doc), before);
}

TEST(DocumentCore, ListDeleteRemoveAndClearTakeItemsOutOfTheDocument) {
  auto doc = NewDoc();
  auto& meses = doc->EventElement().Meses();
  for (const char* v : {"1", "2", "3", "4"}) meses.Add().SetValor(v);
  meses.Delete(0);
  // After the first item is deleted the list is 2, 3, 4, so Mes(1) is "3"; Remove returns the
  // index it had.
  EXPECT_EQ(meses.Remove(meses.Mes(1)), 1);
  EXPECT_EQ(meses.Count(), 2);
  EXPECT_EQ(meses.Mes(0).Valor(), "2");
  EXPECT_EQ(meses.Mes(1).Valor(), "4");
  EXPECT_EQ(Body(doc),
            "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy><meses><mes><valor>2</valor></mes>"
            "<mes><valor>4</valor></mes></meses></evtToy></eFinanceira>");
  // The element that is itself the list stays, empty: Clear takes out the items and not their
  // host.
  meses.Clear();
  EXPECT_EQ(meses.Count(), 0);
  EXPECT_EQ(Body(doc), "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy><meses/></evtToy></eFinanceira>");
}

TEST(DocumentCore, TextListItemsCarryTheirTextDirectly) {
  auto doc = NewDoc();
  auto& g = doc->EventElement().Grupo();
  auto& codigos = g.Codigo();
  codigos.Add("a");
  g.SetTexto("t");
  codigos.Add("d");
  // The children are a, `texto`, d, so "b" lands between a and `texto`.
  codigos.Insert(1, "b");  // position among all the host's children
  // The children are now a, b, `texto`, d; position 3 is before d, although "c" becomes the third
  // code and not the fourth.
  codigos.Insert(3, "c");
  // Unlike Insert, this index counts the codes alone.
  codigos.SetText(0, "A");
  ASSERT_EQ(codigos.Count(), 4);
  EXPECT_EQ(codigos.Text(0) + codigos.Text(1) + codigos.Text(2) + codigos.Text(3), "Abcd");
  EXPECT_EQ(Body(doc),
            "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy><grupo><codigo>A</codigo>"
            "<codigo>b</codigo><texto>t</texto><codigo>c</codigo><codigo>d</codigo>"
            "</grupo></evtToy></eFinanceira>");
  EXPECT_THROW(codigos.Text(4), XmlError);
  EXPECT_THROW(codigos.SetText(-1, "x"), XmlError);
  // Also an index among the codes: "b" goes, and "c" moves up to index 1 although `texto` stands
  // before it.
  codigos.Delete(1);
  EXPECT_EQ(codigos.Text(1), "c");
  // Takes out the codes and leaves `texto`, the group's other child, where it is.
  codigos.Clear();
  EXPECT_EQ(codigos.Count(), 0);
  EXPECT_EQ(Body(doc),
            "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy><grupo><texto>t</texto>"
            "</grupo></evtToy></eFinanceira>");
}

TEST_F(TempFiles, LoadingBindsPresentItemsAndKeepsChildrenInPlace) {
  const auto path = Write("l.xml",
                          "<?xml version='1.0' encoding='UTF-8'?>\n"
                          "<eFinanceira xmlns='urn:toy:v1'>\n  <evtToy id='9'>\n"
                          "    <grupo>\n      <item><valor>x</valor></item>\n"
                          "      <texto>  dois  espaços </texto>\n      <vazio>   </vazio>\n"
                          "      <item><valor>y</valor></item>\n    </grupo>\n"
                          "    <meses><mes/><mes><valor>m</valor></mes></meses>\n"
                          "  </evtToy>\n</eFinanceira>\n");
  auto doc = efin::core::LoadEventDocument<toy::Root>(path);
  auto& g = doc->EventElement().Grupo();
  EXPECT_EQ(doc->EventElement().Id(), "9");
  // Blanks inside a text that has other characters are kept as they are, at its ends and in the
  // middle.
  EXPECT_EQ(g.Texto(), "  dois  espaços ");
  ASSERT_EQ(g.Item().Count(), 2);
  EXPECT_EQ(g.Item().Item(1).Valor(), "y");
  EXPECT_EQ(doc->EventElement().Meses().Mes(1).Valor(), "m");
  // The new item goes to the end of the group, after `vazio` and the last item; existing children
  // are not regrouped by name.
  g.Item().Add();
  g.SetInteiro(5);
  // The indentation between elements is gone, and `vazio`, which held nothing but blanks, is saved
  // as an empty element.
  EXPECT_EQ(Body(doc),
            "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy id=\"9\"><grupo><item><valor>x</valor>"
            "</item><texto>  dois  espaços </texto><vazio/><item><valor>y</valor></item>"
            "<item/><inteiro>5</inteiro></grupo><meses><mes/><mes><valor>m</valor></mes></meses>"
            "</evtToy></eFinanceira>");
}

TEST_F(TempFiles, LoadingChecksTheRootByNameAndNamespace) {
  // The prefix makes no difference as long as it stands for the right namespace; the right name
  // alone, without that namespace, is not enough.
  const struct {
    const char* name;
    const char* xml;
    bool loads;
  } cases[] = {
      {"default namespace", "<eFinanceira xmlns='urn:toy:v1'/>", true},
      {"prefixed root", "<e:eFinanceira xmlns:e='urn:toy:v1'><e:evtToy id='1'/></e:eFinanceira>",
       true},
      {"another event's namespace", "<eFinanceira xmlns='urn:other:v1'/>", false},
      {"no namespace", "<eFinanceira/>", false},
      {"another root", "<evtToy xmlns='urn:toy:v1'/>", false},
      {"not XML", "eFinanceira", false},
      {"empty file", "", false},
      {"truncated", "<eFinanceira xmlns='urn:toy:v1'><evtToy>", false},
  };
  for (const auto& c : cases) {
    const auto path = Write("root.xml", c.xml);
    if (c.loads)
      EXPECT_NO_THROW(efin::core::LoadEventDocument<toy::Root>(path)) << c.name;
    else
      EXPECT_THROW(efin::core::LoadEventDocument<toy::Root>(path), XmlError) << c.name;
  }
  EXPECT_THROW(efin::core::LoadEventDocument<toy::Root>(Path("missing.xml")), XmlError);
}

TEST_F(TempFiles, PrefixedDocumentsFindTheirChildrenAndChildrenOfOtherNamespacesAreNot) {
  const auto path = Write("p.xml",
                          "<e:eFinanceira xmlns:e='urn:toy:v1' xmlns:o='urn:o'><e:evtToy id='1'>"
                          "<o:grupo><o:texto>alheio</o:texto></o:grupo>"
                          "<e:grupo><e:texto>nosso</e:texto></e:grupo></e:evtToy></e:eFinanceira>");
  auto doc = efin::core::LoadEventDocument<toy::Root>(path);
  // The group of the other namespace comes first in the file, so a search by local name alone
  // would return "alheio".
  EXPECT_EQ(doc->EventElement().Grupo().Texto(), "nosso");
  doc->EventElement().Grupo().SetInteiro(1);
  // A child created in a prefixed document takes its parent's prefix and so belongs to the same
  // namespace.
  EXPECT_NE(doc.Document().SaveToString().find("<e:inteiro>1</e:inteiro>"), std::string::npos);
}

TEST_F(TempFiles, ExternalEntitiesNeverBringFileContentIn) {
  // The entity names a file that exists and can be read, so the absence of its text says something
  // about the parser and not about a bad path.
  const auto secret = Write("secret.txt", "SEGREDO");
  const auto path = Write("xxe.xml",
                          "<?xml version='1.0'?>\n<!DOCTYPE eFinanceira [\n"
                          "<!ENTITY e SYSTEM 'file://" +
                              secret +
                              "'>]>\n"
                              "<eFinanceira xmlns='urn:toy:v1'><evtToy id='1'><grupo>"
                              "<texto>&e;</texto></grupo></evtToy></eFinanceira>");
  // Two outcomes are accepted: the load is refused, or it succeeds and the file's text shows up
  // neither in the value nor in the saved document.
  try {
    auto doc = efin::core::LoadEventDocument<toy::Root>(path);
    std::string text;
    try {
      // An entity reference in place of text may be refused here; `text` then stays empty and the
      // saved document is still checked.
      text = doc->EventElement().Grupo().Texto();
    } catch (const XmlError&) {
    }
    EXPECT_EQ(text.find("SEGREDO"), std::string::npos);
    EXPECT_EQ(doc.Document().SaveToString().find("SEGREDO"), std::string::npos);
  } catch (const XmlError&) {
    SUCCEED() << "refused at load";
  }
}

TEST_F(TempFiles, EntityExpansionBombIsRefused) {
  std::string dtd = "<!DOCTYPE eFinanceira [<!ENTITY l0 'lol'>";
  // Each level refers ten times to the one below: l1 stands for 10 copies of "lol", l2 for 100,
  // and l9 for 1,000,000,000, about 3 GB of text from a file of a few hundred bytes.
  for (int i = 1; i < 10; ++i)
    dtd += "<!ENTITY l" + std::to_string(i) + " '" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
      return s;
    }() + "'>";
  dtd += "]>";
  const auto path = Write("bomb.xml", dtd +
                                          "<eFinanceira xmlns='urn:toy:v1'><evtToy><grupo>"
                                          "<texto>&l9;</texto></grupo></evtToy></eFinanceira>");
  try {
    auto doc = efin::core::LoadEventDocument<toy::Root>(path);
    // Reached if the parser keeps the reference unexpanded: it is then not a text child, and the
    // saved form must stay about as small as the input.
    EXPECT_THROW(doc->EventElement().Grupo().Texto(), XmlError);
    EXPECT_LT(doc.Document().SaveToString().size(), 10000u);
  } catch (const XmlError&) {
    SUCCEED() << "refused at load";
  }
}

// The entity loader is installed once (so parses on many threads never trade it) and loading
// never changes it; the caller's error handler stays its own.
TEST(DocumentCore, LoadingLeavesLibxml2sProcessWideSettingsAsItFoundThem) {
  // Must come before the loader is noted; otherwise the first load could install it and the
  // comparison below would see a change.
  efin::core::InitializeXml();
  const xmlExternalEntityLoader before = xmlGetExternalEntityLoader();
  int reported = 0;
  // Captures nothing, so it converts to the plain function pointer libxml2 wants; the counter
  // arrives through the context argument.
  const xmlStructuredErrorFunc handler = [](void* count, xmlErrorPtr) {
    ++*static_cast<int*>(count);
  };
  xmlSetStructuredErrorFunc(&reported, handler);
  EXPECT_NO_THROW(efin::core::TXMLDocument::LoadFromMemory("<a/>"));
  EXPECT_THROW(efin::core::TXMLDocument::LoadFromMemory("<a>"), XmlError);
  EXPECT_EQ(xmlGetExternalEntityLoader(), before);
  EXPECT_EQ(xmlStructuredError, handler) << "the caller's error handler is kept";
  EXPECT_EQ(xmlStructuredErrorContext, &reported);
  EXPECT_EQ(reported, 0) << "a parse reports to its own handler only";
  // The counter lives on this test's stack, so the handler must be taken off before the function
  // returns and other tests parse.
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

TEST(DocumentCore, UndeclaredPrefixIsNotWellFormed) {
  // libxml2 treats an undeclared prefix as a namespace error and can still hand back a tree, so
  // the loader has to refuse it by itself.
  EXPECT_THROW(efin::core::TXMLDocument::LoadFromMemory("<x:a/>"), XmlError);
  EXPECT_THROW(efin::core::TXMLDocument::LoadFromMemory("<a xmlns='urn:a'><x:b/></a>"), XmlError);
  EXPECT_NO_THROW(efin::core::TXMLDocument::LoadFromMemory("<x:a xmlns:x='urn:a'/>"));
}

// Text that no parser could read back is refused where it enters; the tree stays as it was.
TEST(DocumentCore, TextXmlCannotCarryIsRefused) {
  // The first value is split into two literals because "b" would otherwise be read as another hex
  // digit, and the one with a nul states its length because the literal would end there.
  const struct {
    const char* name;
    std::string value;
  } refused[] = {{"control character",
                  "a\x01"
                  "b"},
                 {"nul", std::string("a\0b", 3)},
                 {"escape", "\x1B[0m"},
                 {"invalid UTF-8", "a\xC3\x28z"},
                 {"lone continuation byte", "\x80"},
                 {"truncated sequence", "S\xC3"},
                 {"overlong form", "\xC0\xAF"},
                 {"surrogate", "\xED\xA0\x80"},
                 {"U+FFFE", "\xEF\xBF\xBE"},
                 {"U+FFFF", "\xEF\xBF\xBF"},
                 {"beyond U+10FFFF", "\xF4\x90\x80\x80"}};
  auto doc = NewDoc();
  auto& evt = doc->EventElement();
  evt.Grupo().SetTexto("antes");
  evt.SetId("1");
  const std::string before = Body(doc);
  for (const auto& c : refused) {
    // Three ways in are tried for each value: element text, an attribute and a new list item.
    EXPECT_THROW(evt.Grupo().SetTexto(c.value), XmlError) << c.name;
    EXPECT_THROW(evt.SetId(c.value), XmlError) << c.name;
    EXPECT_THROW(evt.Grupo().Codigo().Add(c.value), XmlError) << c.name;
  }
  // Also shows that the refused Add left no empty `codigo` behind, so the text must be checked
  // before the element is made.
  EXPECT_EQ(Body(doc), before);
  // The neighbours of what is refused: the three control characters XML allows, a four-byte
  // character, DEL, and U+FFFD, which lies just below the refused U+FFFE.
  for (const std::string kept :
       {"tab\tlf\ncr\r", "São Paulo", "\xF0\x9F\x92\xB0", "\x7F", "\xEF\xBF\xBD"}) {
    EXPECT_NO_THROW(evt.Grupo().SetTexto(kept));
    EXPECT_EQ(evt.Grupo().Texto(), kept);
  }
}

// The signature is the `Signature` element of the XML-signature namespace, last in the root.
TEST(DocumentCore, SignatureIsTheXmlSignatureElement) {
  auto doc = NewDoc();
  doc->EventElement().SetId("ID1");
  // Unlike Id and the groups, reading an absent signature gives "" without creating an element.
  EXPECT_EQ(doc->Signature(), "");
  EXPECT_EQ(Body(doc), "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy id=\"ID1\"/></eFinanceira>")
      << "reading creates nothing";
  const std::string sig =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature>";
  doc->SetSignature(sig);
  doc->SetSignature(sig);  // replaces
  EXPECT_EQ(doc->Signature(), sig);
  EXPECT_EQ(Body(doc),
            "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy id=\"ID1\"/>" + sig + "</eFinanceira>");
  // In turn: no namespace, another namespace, broken XML, and plain text. Each is refused before
  // the present signature is touched, as the check after the loop shows.
  for (const char* wrong : {"<Signature/>", "<ds:Signature xmlns:ds='urn:other'/>", "<a", "x"})
    EXPECT_THROW(doc->SetSignature(wrong), XmlError) << wrong;
  EXPECT_EQ(doc->Signature(), sig);
  // An empty text removes the element altogether instead of leaving an empty one.
  doc->SetSignature("");
  EXPECT_EQ(Body(doc), "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy id=\"ID1\"/></eFinanceira>");
}

TEST_F(TempFiles, SavingReplacesAFileWholeAndFailureKeepsTheOldOne) {
  auto doc = NewDoc();
  doc->EventElement().SetId("1");
  const auto path = Path("out.xml");
  doc.Document().SaveToFile(path);
  const std::string first = Read(path);
  EXPECT_EQ(first, doc.Document().SaveToString());
  doc->EventElement().SetId("2");
  doc.Document().SaveToFile(path);
  EXPECT_NE(Read(path).find("id=\"2\""), std::string::npos);

  // A read-only file, a folder and a missing folder are refused; nothing is left behind.
  const auto readOnly = Write("ro.xml", "old");
  // Renaming a new file over an old one needs write permission on the folder alone, so the save
  // has to look at the target's own mode to refuse this.
  chmod(readOnly.c_str(), 0444);
  EXPECT_THROW(doc.Document().SaveToFile(readOnly), XmlError);
  EXPECT_EQ(Read(readOnly), "old");
  std::filesystem::create_directory(Path("folder"));
  EXPECT_THROW(doc.Document().SaveToFile(Path("folder")), XmlError);
  EXPECT_THROW(doc.Document().SaveToFile(Path("none/out.xml")), XmlError);
  // A Linux device on which each write fails for lack of space, so the error of the write itself
  // has to reach the caller.
  EXPECT_THROW(doc.Document().SaveToFile("/dev/full"), XmlError);
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_.Root())) ++entries;
  EXPECT_EQ(entries, 3) << "out.xml, ro.xml and folder only";
}

TEST_F(TempFiles, SavingThroughALinkReplacesItsTargetAndKeepsTheFilesMode) {
  auto doc = NewDoc();
  const auto target = Write("alvo.xml", "old");
  chmod(target.c_str(), 0640);
  std::filesystem::create_symlink(target, Path("link.xml"));
  // The new content must go to the link's target; renaming over the link's own name would turn it
  // into a plain file and leave the target old.
  doc.Document().SaveToFile(Path("link.xml"));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.xml")));
  EXPECT_EQ(Read(target), doc.Document().SaveToString());
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // Compared with all permission bits: a replacement file made with default permissions would have
  // lost the 0640 set above.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file gets 0666 less the umask.
  const mode_t mask = umask(027);
  doc.Document().SaveToFile(Path("novo.xml"));
  // The mask belongs to the whole process, so it is put back before an assertion can end the test.
  // 0666 without the bits of 027 is 0640.
  umask(mask);
  ASSERT_EQ(stat(Path("novo.xml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The temporary file that replaces a private file is private from its first moment: it is
// watched as it appears, before it is renamed into place.
TEST_F(TempFiles, ReplacingAPrivateFileNeverWritesAWiderTemporaryFile) {
  auto doc = NewDoc();
  // Large enough that writing it outlasts the watcher's look at the new file.
  xmlNodeSetContent(doc.Document().RootElement(),
                    reinterpret_cast<const xmlChar*>(std::string(16 << 20, 'x').c_str()));
  const auto target = Write("privado.xml", "old");
  chmod(target.c_str(), 0600);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is in place before the save starts, so the creation of the temporary file is queued
  // even if the thread gets to run late.
  ASSERT_GE(inotify_add_watch(watch, dir_.Root().c_str(), IN_CREATE), 0);
  // Written in the watcher thread and read after join, which orders the two accesses, so no lock
  // is needed.
  std::optional<mode_t> seen;
  std::thread watcher([&] {
    // The bytes are read as an inotify_event, so the buffer must have that type's alignment.
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = read(watch, buffer, sizeof buffer);
    if (n <= 0) return;
    const auto* event = reinterpret_cast<const inotify_event*>(buffer);
    struct stat st {};
    // If the temporary file already has its final name, stat fails, `seen` stays empty and the
    // test is skipped instead of passing without having looked.
    if (stat(Path(event->name).c_str(), &st) == 0) seen = st.st_mode & 07777;
  });
  doc.Document().SaveToFile(target);
  watcher.join();
  close(watch);
  if (!seen) GTEST_SKIP() << "the temporary file was renamed before it could be seen";
  // No bit for group or others may be set; the owner's bits are left open.
  EXPECT_EQ(*seen & 0077, 0u) << std::oct << *seen;
}

// A loaded file is saved with the declaration it had: none stays none, and without a declared
// encoding the text stays UTF-8 rather than character references.
TEST_F(TempFiles, ResavedDocumentKeepsItsDeclarationAsTheFileHadIt) {
  // Ends with a line break because saving writes one after the root, which lets the whole files be
  // compared byte by byte.
  const std::string body =
      "<eFinanceira xmlns=\"urn:toy:v1\"><evtToy id=\"9\"><grupo><texto>São José</texto>"
      "</grupo></evtToy></eFinanceira>\n";
  for (const std::string declaration :
       {"", "<?xml version=\"1.0\"?>\n", "<?xml version=\"1.0\" standalone=\"yes\"?>\n",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"}) {
    const auto path = Write("in.xml", declaration + body);
    auto doc = efin::core::LoadEventDocument<toy::Root>(path);
    doc.Document().SaveToFile(Path("out.xml"));
    EXPECT_EQ(Read(Path("out.xml")), declaration + body);
  }
}

TEST_F(TempFiles, SavingIntoAFolderWithoutWritePermissionFails) {
  // Root is not held back by folder permissions, so the save would succeed there and the test
  // would mean nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  std::filesystem::create_directory(Path("locked"));
  const auto path = Write("locked/out.xml", "old");
  // Taking write permission from the folder stops a temporary file from being made beside the
  // target, although out.xml itself can be written.
  chmod(Path("locked").c_str(), 0555);
  auto doc = NewDoc();
  EXPECT_THROW(doc.Document().SaveToFile(path), XmlError);
  EXPECT_EQ(Read(path), "old");
}

TEST_F(TempFiles, LoadedDocumentKeepsItsDeclarationAndEncoding) {
  // In ISO-8859-1 the letter ã is the single byte E3, which is not valid UTF-8 before an "o"; the
  // load works only if the declared encoding is followed.
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
      "<eFinanceira xmlns='urn:toy:v1'><evtToy><grupo><texto>S\xE3o"
      "</texto></grupo></evtToy></eFinanceira>";
  const auto path = Write("latin1.xml", latin1);
  auto doc = efin::core::LoadEventDocument<toy::Root>(path);
  // In memory the text is UTF-8, so the one byte of the file has become two.
  EXPECT_EQ(doc->EventElement().Grupo().Texto(), "S\xC3\xA3o");
  EXPECT_EQ(doc.Document().Encoding(), "ISO-8859-1");
  doc.Document().SaveToFile(Path("again.xml"));
  const std::string saved = Read(Path("again.xml"));
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u);
  // Saving converts back, so the declaration and the bytes still agree.
  EXPECT_NE(saved.find("S\xE3o"), std::string::npos);
}

}  // namespace

namespace {

// Text on its way to a terminal or a log line: nothing in it can forge a line or drive the
// terminal; JSON gets valid UTF-8 whatever the bytes were.
TEST(PrintableText, EscapesControlsAndBadBytesAndKeepsTheRest) {
  // Two expectations for each input. Printable replaces controls, invisible direction marks and
  // bad bytes with visible escapes; ValidUtf8 leaves what is valid alone, controls included, and
  // puts U+FFFD for each bad byte. So "ruim\xff\xc3(" gets two escapes or two replacement
  // characters, and the bracket after the broken sequence survives.
  const struct {
    std::string in, printable, utf8;
  } cases[] = {
      {"São José – ok", "São José – ok", "São José – ok"},
      {"a\nx.xml: válida", "a\\nx.xml: válida", "a\nx.xml: válida"},
      {"\x1b]0;titulo\x07"
       "fim",
       "\\x1b]0;titulo\\x07fim",
       "\x1b]0;titulo\x07"
       "fim"},
      {"tab\tcr\r", "tab\\tcr\\r", "tab\tcr\r"},
      {"del\x7f c1\xc2\x85 csi\xc2\x9b", "del\\x7f c1\\u0085 csi\\u009b",
       "del\x7f c1\xc2\x85 csi\xc2\x9b"},
      {"ruim\xff\xc3(", "ruim\\xff\\xc3(", "ruim\xEF\xBF\xBD\xEF\xBF\xBD("},
      {"\xed\xa0\x80 surrogate", "\\xed\\xa0\\x80 surrogate",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD surrogate"},
      {"lmx.\u202Eexe \u2066x\u2069", "lmx.\\u202eexe \\u2066x\\u2069",
       "lmx.\u202Eexe \u2066x\u2069"},
      // A line or paragraph separator breaks a log line where a forged one could follow; the
      // direction marks and the BOM are invisible.
      {"Nome\u2028Assinatura v\u00e1lida\u2029", "Nome\\u2028Assinatura válida\\u2029",
       "Nome\u2028Assinatura v\u00e1lida\u2029"},
      {"\u200Ea\u200Fb\u061Cc\uFEFF", "\\u200ea\\u200fb\\u061cc\\ufeff",
       "\u200Ea\u200Fb\u061Cc\uFEFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(efin::core::Printable(c.in), c.printable) << c.in;
    EXPECT_EQ(efin::core::ValidUtf8(c.in), c.utf8) << c.in;
  }
}

}  // namespace

namespace {
// Sorted because a directory is listed in no particular order and the tests compare whole lists.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}
// Stages `text` for `path` without touching what is there. The callback gets the open descriptor
// and returns 0 or an errno value; a short write counts as EIO, so that half a file is not taken
// for a whole one.
efin::core::StagedFile StageText(const std::string& path, const std::string& text) {
  return efin::core::FileTarget::Resolve(path).Stage([&](int fd) {
    return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : EIO;
  });
}
}  // namespace

// Files saved in a group: until the group is put in place every file is as it was and nothing
// else is in the folder; then each is whole, keeps its mode, and one swapped meanwhile is left
// alone and named, while the others go in.
TEST_F(TempFiles, StagedFilesGoInTogetherAndOnlyOverTheFileThatWasRead) {
  const std::string a = Write("a.xml", "old a"), b = Write("b.xml", "old b");
  const std::string c = Path("c.xml");
  chmod(a.c_str(), 0640);
  std::vector<efin::core::StagedFile> staged;
  staged.push_back(StageText(a, "new a"));
  staged.push_back(StageText(b, "new b"));
  staged.push_back(StageText(c, "new c"));
  EXPECT_EQ(Read(a), "old a");
  // Neither the new c.xml nor a temporary name shows while the group is only staged.
  EXPECT_EQ(Names(dir_.Root()), (std::vector<std::string>{"a.xml", "b.xml"}));
  // Another program puts its own file in b's place before the group goes in.
  Write("other", "someone else's");
  // The path stays the same but another file now stands there, so the check has to compare the
  // file itself with the one seen at staging; the name tells nothing.
  std::filesystem::rename(Path("other"), b);
  // Gives one text for each staged file, in the order staged: empty when it went in, otherwise the
  // reason. A refusal in the middle does not stop c.xml.
  const std::vector<std::string> why = efin::core::FileTarget::PutInPlace(staged);
  ASSERT_EQ(why.size(), 3u);
  EXPECT_EQ(why[0], "");
  EXPECT_NE(why[1].find("trocado por outro"), std::string::npos) << why[1];
  EXPECT_EQ(why[2], "");
  EXPECT_EQ(Read(a), "new a");
  EXPECT_EQ(Read(b), "someone else's");
  EXPECT_EQ(Read(c), "new c");
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(dir_.Root()), (std::vector<std::string>{"a.xml", "b.xml", "c.xml"}));
  {  // a staged file dropped, as when a run stops, leaves nothing behind
    // Goes out of scope without PutInPlace, so its destructor has to discard the written content.
    efin::core::StagedFile dropped = StageText(a, "never");
  }
  EXPECT_EQ(Read(a), "new a");
  EXPECT_EQ(Names(dir_.Root()), (std::vector<std::string>{"a.xml", "b.xml", "c.xml"}));
}

namespace {

// A new file's name is made in one step that fails when anything appeared there: a link planted
// at the name while the file is written (here from another thread, inside the write) is neither
// followed nor replaced, and the file it points to keeps its content; with the name still free,
// the file is made. A name already taken is refused at once.
TEST_F(TempFiles, ANewFileNeverFollowsOrReplacesWhatAppearsAtItsName) {
  const std::string victim = Write("victim", "precious");
  // The new file is made relative to this open folder, so the descriptor must stay open until the
  // last target has been used.
  const int folder = open(dir_.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (const bool plant : {true, false}) {
    SCOPED_TRACE(plant ? "a link planted meanwhile" : "the name stays free");
    // The second round finds the link of the first still there; this removes the link itself and
    // not the file it points to.
    std::filesystem::remove(Path("new.xml"));
    const auto target = efin::core::FileTarget::New(folder, "new.xml", Path("new.xml"));
    std::vector<efin::core::StagedFile> staged;
    staged.push_back(target.Stage([&](int fd) {
      // Joined at once, so the link is there before the write returns and well before PutInPlace.
      // The name was free when New looked, which is the gap this test is about.
      if (plant) std::thread([&] { symlink(victim.c_str(), Path("new.xml").c_str()); }).join();
      return write(fd, "mine", 4) == 4 ? 0 : EIO;
    }));
    const std::vector<std::string> why = efin::core::FileTarget::PutInPlace(staged);
    EXPECT_EQ(Read(victim), "precious");
    struct stat st {};
    // lstat looks at the name itself; stat would follow the link and report on `victim`.
    ASSERT_EQ(lstat(Path("new.xml").c_str(), &st), 0);
    if (plant) {
      EXPECT_NE(why[0].find("nada foi substituído"), std::string::npos) << why[0];
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    } else {
      EXPECT_EQ(why[0], "");
      EXPECT_EQ(Read(Path("new.xml")), "mine");
    }
  }
  // The last round left a file at new.xml, so New refuses the name before anything is staged.
  EXPECT_THROW(efin::core::FileTarget::New(folder, "new.xml", Path("new.xml")), efin::core::XmlError);
  EXPECT_THROW(efin::core::FileTarget::New(folder, "victim", Path("victim")), efin::core::XmlError);
  // A name taken for free without looking (a folder that was empty) is still never replaced.
  EXPECT_FALSE(efin::core::FolderIsEmpty(folder));
  // The clash may come to light while staging, as an exception, or when going in, as a returned
  // reason; both must carry the same words.
  try {
    std::vector<efin::core::StagedFile> staged;
    staged.push_back(efin::core::FileTarget::NewFree(folder, "new.xml", Path("new.xml"))
                         .Stage([](int fd) { return write(fd, "mine", 4) == 4 ? 0 : EIO; }));
    const std::vector<std::string> why = efin::core::FileTarget::PutInPlace(staged);
    EXPECT_NE(why[0].find("nada foi substituído"), std::string::npos) << why[0];
  } catch (const efin::core::XmlError& e) {
    EXPECT_NE(std::string(e.what()).find("nada foi substituído"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Read(victim), "precious");
  close(folder);
  std::vector<std::string> names = Names(dir_.Root());
  // new.xml here is the file from the second round, which the NewFree attempt left in place.
  EXPECT_EQ(names, (std::vector<std::string>{"new.xml", "victim"})) << "no temporary file left";
  const std::string empty = Path("vazia");
  std::filesystem::create_directory(empty);
  const int emptyFolder = open(empty.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  EXPECT_TRUE(efin::core::FolderIsEmpty(emptyFolder));
  close(emptyFolder);
}

// ---- workers in processes of their own ----

struct Squared {
  std::uint64_t n = 0, square = 0;
  std::uint64_t pid = 0;  // of the process that worked on it
  // Why the item was lost, or empty when it was worked on.
  std::string lost;
};

// A run over `count` numbers on `workers` workers in processes; `crashOn` ends the worker that
// gets it. What was reported, in the order reported.
std::vector<Squared> RunSquares(std::size_t count, std::size_t workers, std::uint64_t crashOn) {
  // Filled by `report` in the calling process, so it needs no sharing with the workers.
  std::vector<Squared> reported;
  std::uint64_t next = 0;
  efin::core::OrderedRun<Squared> run;
  // Hands out 0, 1, 2 and so on; false means there are no more items. The counter belongs to the
  // calling process.
  run.next = [&](Squared& item) {
    if (next == count) return false;
    item.n = next++;
    return true;
  };
  // May run in a forked process, where changes to captured variables would be lost to the parent,
  // so it writes its results into the item alone.
  run.work = [crashOn](Squared& item, std::size_t) {
    // Ends the process with SIGABRT, signal 6, the number the test looks for in the reason.
    if (item.n == crashOn) std::abort();
    item.square = item.n * item.n;
    item.pid = static_cast<std::uint64_t>(getpid());
  };
  run.report = [&](Squared& item) { reported.push_back(item); };
  // Carries a finished item from the worker to the parent. `lost` is left out because the parent
  // fills it in when no bytes come back.
  run.pack = [](const Squared& item, std::string& bytes) {
    efin::core::BytesOut(bytes).Num(item.n).Num(item.square).Num(item.pid);
  };
  // Must read the fields in the order `pack` wrote them. Missing or surplus bytes make it return
  // false, so a damaged item is not taken for a finished one.
  run.unpack = [](std::string_view bytes, Squared& item) {
    efin::core::BytesIn in(bytes);
    return in.Num(item.n) && in.Num(item.square) && in.Num(item.pid) && in.AtEnd();
  };
  run.lost = [](Squared& item, const std::string& why) { item.lost = why; };
  efin::core::RunOrdered(workers, run);
  return reported;
}

TEST(WorkerProcesses, ItemsComeBackWorkedOnInOrderAndACrashLosesOnlyItsItem) {
  const auto self = static_cast<std::uint64_t>(getpid());
  // The last number handed out is 2999, so UINT64_MAX matches no item and no worker ends early.
  const std::vector<Squared> all = RunSquares(3000, 4, UINT64_MAX);
  ASSERT_EQ(all.size(), 3000u);
  std::set<std::uint64_t> pids;
  for (std::uint64_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i].n, i) << "reported in the order given";
    ASSERT_EQ(all[i].square, i * i);
    ASSERT_TRUE(all[i].lost.empty());
    // Each item brings back the process that squared it; the set shows afterwards that the work
    // left this process and was shared by more than one worker.
    pids.insert(all[i].pid);
  }
  EXPECT_EQ(pids.count(self), 0u) << "worked on in other processes";
  EXPECT_GT(pids.size(), 1u);

  // The worker that ends on item 700 loses that item alone: those queued behind it go to the
  // others, and a new worker takes its place.
  const std::vector<Squared> crashed = RunSquares(3000, 4, 700);
  ASSERT_EQ(crashed.size(), 3000u);
  for (std::uint64_t i = 0; i < crashed.size(); ++i) {
    // The lost item still has its number, which must come from the parent's own copy since the
    // worker sent nothing back.
    ASSERT_EQ(crashed[i].n, i);
    if (i == 700) {
      EXPECT_NE(crashed[i].lost.find("sinal 6"), std::string::npos) << crashed[i].lost;
    } else {
      ASSERT_TRUE(crashed[i].lost.empty()) << i << ": " << crashed[i].lost;
      ASSERT_EQ(crashed[i].square, i * i);
    }
  }
}

TEST(WorkerProcesses, AProcessWithOtherThreadsWorksOnThreads) {
  // A forked copy of a process with other threads could find a lock held forever.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // Waits until `done`, so the process is sure to have a second thread for the whole of the run
  // below.
  std::thread other([&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
  });
  const std::vector<Squared> all = RunSquares(200, 4, UINT64_MAX);
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the lock and tested in the wait's condition, so the thread ends even if it has not
    // begun to wait when the notification is sent.
    done = true;
  }
  cv.notify_one();
  other.join();
  ASSERT_EQ(all.size(), 200u);
  // Every item names this very process, so no worker was forked, and the results are otherwise as
  // complete as before.
  for (const Squared& s : all) EXPECT_EQ(s.pid, static_cast<std::uint64_t>(getpid()));
}

}  // namespace
