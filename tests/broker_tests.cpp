/*
 * Drives the "broker" event's editor through its commands and checks the form rows, the log and
 * the XML text that result. Parameterised cases type a tpNI value and run Novo, while a second
 * test goes through disk, saving, clearing and reopening. Both show that tpNI ends up as one byte,
 * whether typed or read from a file.
 */
#include "registry.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace efin::testing;

const std::string kNovoFailed = Line(efin::loglines::NovoFailed("Evento CadIntermediario"));
const std::string kAbrirOk = Line(efin::loglines::AbrirOk("Evento CadIntermediario"));

class Broker : public ::testing::Test {
 protected:
  Broker() : editor(efin::events::EditorNamed("broker").spec(), efin::events::EditorNamed("broker").form()) {}
  // The path is queued first because Abrir takes no argument and gets it from the view's answers.
  void Open(const std::string& path) {
    editor.view.openAnswers.push_back(path);
    editor.commands.Abrir();
  }
  Editor editor;
  TempDir dir;
};

struct TpNICase {
  const char* name;
  const char* typed;
  const char* row;      // the row after "1.Novo"
  const char* element;  // the element written, or null when none
  bool fails;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const TpNICase& c, std::ostream* os) {
  *os << c.name;
}

class BrokerTpNI : public Broker, public ::testing::WithParamInterface<TpNICase> {};

TEST_P(BrokerTpNI, ByteRowIsCleanedParsedAndCut) {
  const auto& c = GetParam();
  editor.SetAt("infoIntermediario/tpNI", c.typed);
  editor.commands.Novo();
  EXPECT_EQ(editor.ValueAt("infoIntermediario/tpNI"), c.row);
  const std::string doc = editor.DocumentText();
  // The row and the element can differ: typed 257 stays 257 in the row but is written as 257 - 256
  // = 1.
  if (c.element)
    EXPECT_NE(doc.find(std::string("<GIIN>123456</GIIN><tpNI>") + c.element + "</tpNI>"),
              std::string::npos)
        << doc;
  else
    EXPECT_EQ(doc.find("<tpNI>"), std::string::npos) << doc;
  if (c.fails) {
    // The failure is the last line but one, since one more entry follows it in the log.
    EXPECT_EQ(editor.view.log.end()[-2], kNovoFailed);
    EXPECT_NE(doc.find("<infoIntermediario><GIIN>123456</GIIN></infoIntermediario>"),
              std::string::npos)
        << doc;
    // The row keeps its value even though the failed Novo left NIIntermediario out of the
    // document.
    EXPECT_EQ(editor.ValueAt("infoIntermediario/NIIntermediario"), "QPR, Lagoa");
  } else {
    EXPECT_NE(editor.view.log.back(), kNovoFailed);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokerTpNI,
                         ::testing::Values(TpNICase{"Wraps", "257", "257", "1", false},
                                           TpNICase{"Letters", "abc", "", nullptr, false},
                                           TpNICase{"TrailingLetter", "1a", "1", "1", false},
                                           TpNICase{"SignDropped", "-2", "2", "2", false},
                                           TpNICase{"Point", "1.5", "1.5", nullptr, true},
                                           TpNICase{"TooLarge", "99999999999", "99999999999",
                                                    nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Broker, AbrirRoundTripAndByteRead) {
  editor.NovoAndSave(dir.Path("a.xml"));
  const auto cleaned = editor.Snapshot();
  // Clearing first means a matching snapshot can only come from the file.
  editor.commands.LimparCampos();
  Open(dir.Path("a.xml"));
  EXPECT_EQ(editor.view.log.back(), kAbrirOk);
  EXPECT_EQ(editor.Snapshot(), cleaned);

  std::string xml = ReadFile(DataFile("editions/broker-v1_0_1/default.xml"));
  xml.replace(xml.find("<tpNI>1<"), 8, "<tpNI>300<");
  WriteFile(dir.Path("b.xml"), xml);
  Open(dir.Path("b.xml"));
  // 300 wraps to 300 - 256 = 44, and here the row itself shows the wrapped value.
  EXPECT_EQ(editor.ValueAt("infoIntermediario/tpNI"), "44");
}

}  // namespace
