#include "Unit1.h"
#include "field_grid.h"
#include "sponsor_form.h"
#include "test_support.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace efin::testing;

class ScriptedDialogs : public efin::IFileDialogs {
 public:
  explicit ScriptedDialogs(std::deque<std::optional<std::string>>* answers) : answers_(answers) {}
  std::optional<std::string> Save(QWidget*, const std::string& proposed) override {
    proposed_ = proposed;
    return Next();
  }
  std::optional<std::string> Open(QWidget*) override { return Next(); }

 private:
  std::optional<std::string> Next() {
    if (answers_->empty()) return std::nullopt;
    auto a = answers_->front();
    answers_->pop_front();
    return a;
  }
  std::deque<std::optional<std::string>>* answers_;
  std::string proposed_;
};

class Window : public ::testing::Test {
 protected:
  Window()
      : form(efin::sponsor::MakeFormSpec(), efin::sponsor::MakeForm(),
             std::make_unique<ScriptedDialogs>(&answers)) {
    form.show();
  }
  template <class T>
  T* Find(const char* name) {
    T* w = form.findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
  QStringList LogLines() {
    return Find<QPlainTextEdit>("Memo1")->toPlainText().split('\n', Qt::SkipEmptyParts);
  }
  QString Cell(const char* grid, int row) {
    auto* g = Find<efin::FieldGrid>(grid);
    return g->model()->index(row, 1).data().toString();
  }

  std::deque<std::optional<std::string>> answers;
  efin::TForm1 form;
  TempDir dir;
};

TEST_F(Window, StartsOnTheEventTabWithEmptyLogAndNoBrowser) {
  auto* tabs = Find<QTabWidget>("PageControl25");
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), "Informações");
  EXPECT_EQ(tabs->tabText(1), "Evento CadPatrocinado do lote do e-Financeiro (evtCadPatrocinado)");
  EXPECT_EQ(tabs->tabText(2), "Como Comprar?");
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(Find<QTabWidget>("PageControl2")->currentIndex(), 0);
  EXPECT_TRUE(Find<QPlainTextEdit>("Memo1")->toPlainText().isEmpty());
  EXPECT_EQ(form.findChild<QWebEngineView*>("WebBrowser1"), nullptr);
  EXPECT_EQ(Find<QPlainTextEdit>("Memo1")->height(), 93);
  EXPECT_EQ(Find<QWidget>("Panel2")->width(), 248);
  EXPECT_TRUE(form.windowTitle().startsWith(" Demo do e-Financeiro"));

  const char* buttons[][2] = {{"Button10", "1.Novo"},
                              {"Button12", "Abrir"},
                              {"Button11", "2.Salvar"},
                              {"Button14", "Limpar Campos"}};
  int lastX = -1;
  for (const auto& b : buttons) {
    auto* button = Find<QPushButton>(b[0]);
    EXPECT_EQ(button->text(), b[1]);
    EXPECT_EQ(button->size(), QSize(121, 25));
    EXPECT_TRUE(button->font().bold());
    EXPECT_GT(button->x(), lastX);
    lastX = button->x();
  }

  auto* id = Find<efin::FieldGrid>("ValueListEditor76");
  EXPECT_EQ(id->height(), 43);
  EXPECT_EQ(id->horizontalHeader()->sectionSize(0), 160);
  EXPECT_EQ(id->model()->headerData(0, Qt::Horizontal).toString(), "Key");
  EXPECT_EQ(id->model()->headerData(1, Qt::Horizontal).toString(), "Value");
  auto* ide = Find<efin::FieldGrid>("ValueListEditor3");
  EXPECT_EQ(ide->horizontalHeader()->sectionSize(0), 150);
  EXPECT_EQ(ide->accessibleName(), "IdeEvento");
  EXPECT_FALSE(ide->model()->flags(ide->model()->index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_TRUE(ide->model()->flags(ide->model()->index(0, 1)) & Qt::ItemIsEditable);
  EXPECT_EQ(Find<efin::FieldGrid>("ValueListEditor6")->height(), 99);
}

TEST_F(Window, NovoAndSalvarWriteTheFileShowItAndLog) {
  const auto path = dir.Path("3-EvCadPatrocinado.xml");
  answers.push_back(path);
  Click("Button10");
  Click("Button11");
  EXPECT_EQ(ReadFile(path), ReadFile(DataFile("sponsor-default.xml")));
  EXPECT_EQ(Find<QTabWidget>("PageControl25")->currentIndex(), 0);
  const QStringList lines = LogLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(
      lines[0].endsWith(" - Evento CadPatrocinado gerado com Sucesso! Clique em "
                        "\"Salvar\" para gerar o arquivo XML referente a Evento "
                        "CadPatrocinado."));
  EXPECT_TRUE(lines[1].endsWith(" - Arquivo de Evento CadPatrocinado(" +
                                QString::fromStdString(path) + ") salvo com sucesso!"));
  EXPECT_EQ(Cell("ValueListEditor4", 0), "Endereco") << "cleaned value shown";
  EXPECT_NE(form.findChild<QWebEngineView*>("WebBrowser1"), nullptr);
}

TEST_F(Window, ValueBeingEditedIsCommittedBeforeTheCommand) {
  auto* grid = Find<efin::FieldGrid>("ValueListEditor76");
  grid->setFocus();
  grid->setCurrentIndex(grid->model()->index(0, 1));
  grid->edit(grid->currentIndex());
  auto* editor = grid->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(" ID12345 ");
  Click("Button10");
  EXPECT_EQ(form.Tables()["ValueListEditor76"].Value("Id"), "ID12345");
  EXPECT_EQ(Cell("ValueListEditor76", 0), "ID12345");
}

TEST_F(Window, LimparCamposAndAbrirRefillTheGrids) {
  const auto path = dir.Path("a.xml");
  answers.push_back(path);
  Click("Button10");
  Click("Button11");
  Click("Button14");
  EXPECT_EQ(Find<QTabWidget>("PageControl25")->currentIndex(), 1);
  EXPECT_EQ(Cell("ValueListEditor3", 1), "0");
  EXPECT_EQ(Cell("ValueListEditor76", 0), "0");
  answers.push_back(path);
  Click("Button12");
  EXPECT_EQ(Cell("ValueListEditor3", 1), "123456");
  EXPECT_EQ(Cell("ValueListEditor6", 2), "QUORVEL SOFTWARE");
  EXPECT_TRUE(
      LogLines().back().endsWith(" - Arquivo de Evento CadPatrocinado carregado com "
                                 "sucesso!"));
}

TEST_F(Window, PreviewShowsTheSavedFile) {
  const auto path = dir.Path("preview.xml");
  answers.push_back(path);
  Click("Button10");
  Click("Button11");
  auto* browser = Find<QWebEngineView>("WebBrowser1");
  ASSERT_NE(browser, nullptr);
  QSignalSpy finished(browser, &QWebEngineView::loadFinished);
  if (finished.isEmpty()) {
    ASSERT_TRUE(finished.wait(30000));
  }
  EXPECT_TRUE(finished.first().first().toBool());
  EXPECT_EQ(browser->url(), QUrl::fromLocalFile(QString::fromStdString(path)));
  QString text;
  bool done = false;
  browser->page()->toPlainText([&](const QString& t) {
    text = t;
    done = true;
  });
  for (int i = 0; i < 100 && !done; ++i) QTest::qWait(100);
  ASSERT_TRUE(done);
  EXPECT_TRUE(text.contains("QUORVEL SOFTWARE")) << text.toStdString();
}

}  // namespace

// Under AddressSanitizer: the embedded browser's own leaks and mismatched deletes are not ours.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:new_delete_type_mismatch=0";
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
