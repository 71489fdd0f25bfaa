// The semester window as a clerk uses it, over a small semester: an opening and three months of
// movement, one of them unsigned. Opened, filtered and searched; signed, packed, answered by the
// authority, closed, rectified and excluded, reported; each action the filing library's call.
#include "batch_fixture.h"
#include "semester_model.h"
#include "semester_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>

#include <unistd.h>

namespace {

using namespace efin::testing::batches;

class SemesterWindowTest : public Ledgers {
 protected:
  void WaitIdle(efin::SemesterWindow& w) {
    QElapsedTimer timer;
    timer.start();
    while ((w.Busy() || !idleOnce(w)) && timer.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(w.Busy()) << "still busy";
  }
  // Two rounds of events with nothing running: a reread an action started has begun and ended.
  bool idleOnce(efin::SemesterWindow& w) {
    for (int k = 0; k < 5; ++k) {
      QApplication::processEvents();
      if (w.Busy()) return false;
    }
    return true;
  }
  static std::string Column(const std::vector<const efin::filing::SemesterEntry*>& shown) {
    std::string ids;
    for (const auto* e : shown) ids += e->facts.id.substr(e->facts.id.size() - 2) + " ";
    return ids;
  }
  const efin::filing::SemesterEntry* Entry(efin::SemesterWindow& w, const std::string& id) {
    for (const auto& e : w.Semester().entries)
      if (e.facts.id == id) return &e;
    return nullptr;
  }

  int certificatesAsked = 0;
  std::vector<std::pair<std::string, std::string>> opened;  // program, file
  std::vector<std::string> returns;
  std::string report;
  bool validated = false;
  efin::SemesterParts Parts() {
    efin::SemesterParts parts;
    parts.chooseFolder = [this] { return dir.Path("eventos"); };
    parts.chooseReturns = [this] { return returns; };
    parts.chooseCertificate = [this]() -> std::optional<std::pair<std::string, std::string>> {
      ++certificatesAsked;
      return std::pair{keys_->Path("c.pfx"), std::string("senha-de-teste")};
    };
    parts.chooseReport = [this] { return report; };
    parts.openInEditor = [this](const std::string& program, const std::string& file, bool validate) {
      opened.emplace_back(program, file);
      validated = validate;
    };
    parts.now = [] { return std::string("02/01/2027 10:00:00"); };
    return parts;
  }
};

TEST_F(SemesterWindowTest, ASemesterFromItsFilesToItsClosing) {
  Make({{"editions/opening-v1_2_1/realistic.xml", 5},
        {kMovement, 1, "202601"},
        {kMovement, 2, "202602"},
        {kMovement, 3, "202603", nullptr, false}});
  efin::SemesterWindow w(Parts());
  w.show();
  // Dropped on the window, the folder opens.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.Path("eventos")))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&w, &drop);
  WaitIdle(w);
  ASSERT_EQ(w.Semester().entries.size(), 4u) << w.LogText().toStdString();
  EXPECT_EQ(w.Files()->model()->rowCount(), 4);
  EXPECT_EQ(std::string(efin::filing::SignatureText(Entry(w, IdOf(3))->facts.signature)), "não assinado");
  EXPECT_EQ(w.OverviewTable()->rowCount(), 4);  // the opening, and three months of movement

  // Filters and the search narrow the table; "Todos" gives it back.
  const struct {
    const char* name;
    std::function<void()> set;
    std::string shown;
  } filters[] = {
      {"by event", [&] { w.EventFilter()->setCurrentText("evtMovOpFin"); }, "01 02 03 "},
      {"by month", [&] { w.MonthFilter()->setCurrentText("02/2026"); }, "02 "},
      {"by state", [&] { w.StateFilter()->setCurrentText("aceito"); }, ""},
      {"by masked CPF", [&] { w.Search()->setText("529.982.247-25"); }, "01 02 03 "},
      {"by a part of the name, without accents", [&] { w.Search()->setText("conceição"); }, "01 02 03 "},
      {"by id", [&] { w.Search()->setText(QString::fromStdString(IdOf(5))); }, "05 "},
  };
  for (const auto& f : filters) {
    SCOPED_TRACE(f.name);
    for (QComboBox* box : {w.EventFilter(), w.MonthFilter(), w.StateFilter()}) box->setCurrentIndex(0);
    w.Search()->clear();
    f.set();
    w.Files()->sortByColumn(efin::SemesterModel::kId, Qt::AscendingOrder);
    std::string shown = Column(w.Shown());
    EXPECT_EQ(shown.size(), f.shown.size()) << shown;
    for (std::size_t at = 0; at + 3 <= f.shown.size(); at += 3)
      EXPECT_NE(shown.find(f.shown.substr(at, 3)), std::string::npos) << shown;
  }
  for (QComboBox* box : {w.EventFilter(), w.MonthFilter(), w.StateFilter()}) box->setCurrentIndex(0);
  w.Search()->clear();

  // "Validar" says the unsigned file; "Assinar" signs it, the certificate asked once.
  w.Validate();
  WaitIdle(w);
  EXPECT_NE(w.LogText().toStdString().find(IdOf(3) + ".xml: aviso: não assinado"), std::string::npos)
      << w.LogText().toStdString();
  w.Sign();
  WaitIdle(w);
  EXPECT_EQ(std::string(efin::filing::SignatureText(Entry(w, IdOf(3))->facts.signature)), "assinado")
      << w.LogText().toStdString();
  w.Sign();
  WaitIdle(w);
  EXPECT_EQ(certificatesAsked, 1);

  // "Montar lotes" packs the semester as efin lote does: one ledger in the semester's folder.
  w.MakeBatches();
  WaitIdle(w);
  EXPECT_EQ(Entry(w, IdOf(1))->word.state, efin::filing::FileState::kPacked) << w.LogText().toStdString();
  EXPECT_TRUE(std::filesystem::exists(ledger));
  EXPECT_FALSE(BatchesIn(dir.Path("eventos/lotes")).empty());
  // The batches kept below the semester are left out of its files, by the ledger's names.
  EXPECT_EQ(w.Semester().entries.size(), 4u);
  EXPECT_EQ(w.Semester().otherFiles, BatchesIn(dir.Path("eventos/lotes")).size());

  // "Ler retornos": the authority accepts three and refuses one.
  const std::string r1 = "1234567-01-001-2026-0000001", r3 = "1234567-01-003-2026-0000003",
                    r5 = "1234567-01-005-2026-0000005";
  WriteFile(dir.Path("retorno.xml"),
            Signed(BatchReturn({EventReturn(IdOf(5), r5), EventReturn(IdOf(1), r1),
                                EventReturn(IdOf(2), ""), EventReturn(IdOf(3), r3)}),
                   "retornoLoteEventosAssincrono", "IDLOTE000000000001"));
  returns = {dir.Path("retorno.xml")};
  w.ReadReturns();
  WaitIdle(w);
  ASSERT_EQ(Entry(w, IdOf(1))->word.state, efin::filing::FileState::kAccepted) << w.LogText().toStdString();
  EXPECT_EQ(Entry(w, IdOf(2))->word.state, efin::filing::FileState::kRefused);
  EXPECT_NE(Entry(w, IdOf(2))->word.occurrences.find("MS0030"), std::string::npos);
  bool february = false;
  for (int r = 0; r < w.OverviewTable()->rowCount(); ++r)
    if (w.OverviewTable()->item(r, 0)->text() == "02/2026") {
      february = true;
      EXPECT_EQ(w.OverviewTable()->item(r, 4)->text(), "1");  // refused
    }
  EXPECT_TRUE(february);
  w.StateFilter()->setCurrentText("recusado");
  EXPECT_EQ(Column(w.Shown()), "02 ");
  w.StateFilter()->setCurrentIndex(0);

  // "Gerar fechamento": the counts from the files, opened in closing-editor.
  w.MakeClosing();
  WaitIdle(w);
  ASSERT_FALSE(opened.empty()) << w.LogText().toStdString();
  EXPECT_EQ(opened.back().first, "closing-editor");
  const std::string closing = ReadFile(opened.back().second);
  EXPECT_NE(closing.find("<anoMesCaixa>202603</anoMesCaixa><quantArqTrans>1</quantArqTrans>"),
            std::string::npos)
      << closing;
  EXPECT_NE(w.ClosingText().toStdString().find("FechamentoMovOpFin 01/2026: 1"), std::string::npos)
      << w.ClosingText().toStdString();

  // "Retificar" and "Excluir" an accepted event: the new file, receipt filled, in its editor.
  w.SelectFile(IdOf(1) + ".xml");
  w.Rectify();
  WaitIdle(w);
  EXPECT_EQ(opened.back().first, "movement-editor") << w.LogText().toStdString();
  EXPECT_NE(ReadFile(opened.back().second).find("<nrRecibo>" + r1 + "</nrRecibo>"), std::string::npos);
  w.SelectFile(IdOf(3) + ".xml");
  w.Exclude();
  WaitIdle(w);
  EXPECT_EQ(opened.back().first, "exclusion-editor") << w.LogText().toStdString();
  EXPECT_NE(ReadFile(opened.back().second).find("<nrReciboEvento>" + r3 + "</nrReciboEvento>"),
            std::string::npos);
  w.SelectFile(IdOf(2) + ".xml");
  w.OpenInEditor();
  EXPECT_EQ(opened.back(), std::make_pair(std::string("movement-editor"), Entry(w, IdOf(2))->facts.path));
  EXPECT_FALSE(validated);
  // Two clicks on its findings open it validated, each finding leading to its row.
  const QModelIndex findings = w.Files()->selectionModel()->selectedRows(efin::SemesterModel::kFindings).front();
  emit w.Files()->doubleClicked(findings);
  EXPECT_TRUE(validated);

  // "Relatório do semestre", as a CSV and as a PDF.
  report = dir.Path("relatorio.csv");
  w.WriteReport();
  const std::string csv = ReadFile(report);
  EXPECT_NE(csv.find("Recusados e por quê"), std::string::npos) << csv;
  EXPECT_NE(csv.find("MS0030"), std::string::npos) << csv;
  EXPECT_NE(csv.find(r1), std::string::npos) << csv;
  report = dir.Path("relatorio.pdf");
  w.WriteReport();
  EXPECT_EQ(ReadFile(report).substr(0, 5), "%PDF-");
}

// Long work is cancelled at a file's end: the window stays responsive, shows the semester it had,
// and says so.
TEST_F(SemesterWindowTest, LongWorkCanBeCancelled) {
  std::vector<EventFile> many;
  for (int k = 1; k <= 400; ++k) many.push_back({kMovement, k, "202601", nullptr, false});
  Make(many);
  efin::SemesterWindow w(Parts());
  w.OpenFolder(dir.Path("eventos"));
  EXPECT_TRUE(w.Busy());
  w.Cancel();
  WaitIdle(w);
  const std::string log = w.LogText().toStdString();
  if (w.Semester().entries.empty()) {
    EXPECT_NE(log.find("Abrir: cancelado; o semestre mostrado é o de antes"), std::string::npos) << log;
  } else {
    EXPECT_EQ(w.Semester().entries.size(), 400u) << "read whole before the cancel came";
  }
  // The window works on after a cancel.
  w.OpenFolder(dir.Path("eventos"));
  WaitIdle(w);
  EXPECT_EQ(w.Semester().entries.size(), 400u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
