// The information page (log, findings, the file shown, the schema folder) and the buy page.
#include "editor_window.h"
#include "window_parts.h"
#include "pictures.h"
#include "preview.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace efin {

// Makes a wrapped label that belongs to the given parent. Its text cannot be selected or clicked,
// so a web address in it is plain text. A null name leaves the object name unset; a label that
// findChild must locate needs one.
QLabel* MakeLabel(const QString& text, QWidget* parent, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  if (name != nullptr) label->setObjectName(name);
  return label;
}

// Builds the page as two columns: on the left the shown file, the findings and the log, on the
// right a fixed-width panel with the help text and the schema folder. preview_ must already exist,
// since it is moved in here. findings_, memo1_ and schemaLabel_ are created here, so code using
// them has to run later. The page is returned without a parent, and the caller has to place it in
// the window.
QWidget* EditorWindow::BuildInformationPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet1");
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* panel3 = new QWidget(page);
  panel3->setObjectName("Panel3");
  auto* column = new QVBoxLayout(panel3);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The file shown above, the findings below; the user sizes them (remembered).
  auto* divider = new QSplitter(Qt::Vertical, panel3);
  divider->setObjectName("DivisorAchados");
  divider->setChildrenCollapsible(false);
  // The splitter becomes the preview's parent and so deletes it with the page. Adding it before
  // findings_ makes it index 0, which the stretch factors and stored sizes below count on.
  preview_->setParent(divider);
  preview_->setObjectName("BrowserHost");
  divider->addWidget(preview_);
  column->addWidget(divider, 1);

  findings_ = new QTreeWidget(divider);
  findings_->setObjectName("ListaValidacao");
  findings_->setAccessibleName(QStringLiteral("Resultado da validação"));
  findings_->setColumnCount(3);
  findings_->setHeaderLabels(
      {QStringLiteral("Severidade"), QStringLiteral("Onde"), QStringLiteral("Mensagem")});
  findings_->setRootIsDecorated(false);
  findings_->setSortingEnabled(true);
  findings_->setMinimumHeight(60);
  // Starting widths, replaced further down when stored ones exist. The last column fills the
  // remaining space by default in a QTreeView, so only the first two are set and remembered.
  findings_->header()->resizeSection(0, 92);
  findings_->header()->resizeSection(1, 300);
  findings_->hide();  // shown by the first "Validar"
  connect(findings_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item) { GoToFinding(item); });
  divider->addWidget(findings_);
  // Extra height goes to the file shown, while the findings keep theirs when the window grows.
  divider->setStretchFactor(0, 1);
  divider->setStretchFactor(1, 0);
  // Runs after both widgets are in, as the list is matched to them by index. QSplitter treats the
  // numbers as weights when they don't add up to its height: 400 and 160 in 280 pixels, handle
  // aside, give 200 and 80.
  divider->setSizes(StoredSizes(kDividerKey, 2, 0, 100000, ignoredSettings_).value_or(QList<int>{400, 160}));
  // Restored before the signals below are connected, so loading the stored widths does not write
  // them straight back.
  if (const auto widths = StoredSizes(kColumnsKey, 2, 20, 5000, ignoredSettings_)) {
    findings_->header()->resizeSection(0, (*widths)[0]);
    findings_->header()->resizeSection(1, (*widths)[1]);
  }
  connect(divider, &QSplitter::splitterMoved, this,
          [divider] { QSettings().setValue(kDividerKey, SizesText(divider->sizes())); });
  // Fires for a change to any section, whether by the user or by code, and stores the first two
  // widths together as one value.
  connect(findings_->header(), &QHeaderView::sectionResized, this, [this] {
    QSettings().setValue(kColumnsKey, SizesText({findings_->header()->sectionSize(0),
                                                 findings_->header()->sectionSize(1)}));
  });

  memo1_ = new QPlainTextEdit(panel3);
  memo1_->setObjectName("Memo1");
  memo1_->setAccessibleName(QStringLiteral("Log"));
  // The log sits outside the splitter at a fixed height, so dragging the divider shares out only
  // the space above it.
  memo1_->setFixedHeight(93);
  memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  column->addWidget(memo1_);
  row->addWidget(panel3, 1);

  auto* panel2 = new QFrame(page);
  panel2->setObjectName("Panel2");
  panel2->setFixedWidth(248);
  // Without this a child widget does not paint its palette's background, and the white set below
  // would not show.
  panel2->setAutoFillBackground(true);
  QPalette white = panel2->palette();
  white.setColor(QPalette::Window, Qt::white);
  // Text is set to black along with the white background, so that a dark desktop theme does not
  // leave light text on white.
  white.setColor(QPalette::WindowText, Qt::black);
  panel2->setPalette(white);
  auto* side = new QVBoxLayout(panel2);
  side->setContentsMargins(12, 8, 12, 12);
  side->addWidget(
      MakeLabel(QStringLiteral("Conforme Manual versao 1.02 - Abril de 2016"), panel2, "Label1"));
  auto* title = MakeLabel(QStringLiteral("e-Financeira"), panel2, "Label2");
  // The changes are made to a copy of the font, so they take effect only through setFont.
  QFont big = title->font();
  big.setPointSize(22);
  big.setBold(true);
  title->setFont(big);
  title->setStyleSheet(QStringLiteral("color: #1f4e8c;"));
  side->addWidget(title);
  side->addWidget(MakeLabel(QStringLiteral("http://sped.rfb.gov.br"), panel2, "Label3"));
  auto* image1 = new QLabel(panel2);
  image1->setObjectName("Image1");
  image1->setAlignment(Qt::AlignCenter);
  // Reserves room for the picture that DrawInformationPictures adds later; the two sizes, 96 here
  // and 72 for Image3, match what it draws.
  image1->setMinimumSize(96, 96);
  side->addWidget(image1);
  auto* image3 = new QLabel(panel2);
  image3->setObjectName("Image3");
  image3->setAlignment(Qt::AlignCenter);
  image3->setMinimumSize(72, 72);
  side->addWidget(image3);
  side->addWidget(MakeLabel(
      QStringLiteral("Preencha as tabelas do evento, clique em \"1.Novo\" para gerar o "
                     "documento e em \"2.Salvar\" para gravar o arquivo XML. O arquivo salvo "
                     "aparece ao lado; o log registra cada comando."),
      panel2, "Label8"));
  // The stretch takes up the spare height, which pushes the schema label and its button to the
  // bottom of the panel.
  side->addStretch(1);
  schemaLabel_ = MakeLabel(QStringLiteral("Pacote de esquemas: nenhum"), panel2, "LabelEsquemas");
  side->addWidget(schemaLabel_);
  auto* choose = new QPushButton(QStringLiteral("Pasta de esquemas..."), panel2);
  choose->setObjectName("ButtonEsquemas");
  choose->setAccessibleName(QStringLiteral("Escolher a pasta do pacote de esquemas"));
  connect(choose, &QPushButton::clicked, this, &EditorWindow::EscolherEsquemasClick);
  side->addWidget(choose);
  row->addWidget(panel2);
  return page;
}

// Fills the two picture labels, found by object name among the window's children, so the page must
// already be in the window; if either is absent nothing is drawn. Renaming Image1 or Image3 above
// would silently leave the pictures out.
void EditorWindow::DrawInformationPictures() {
  auto* document = findChild<QLabel*>("Image1");
  auto* badge = findChild<QLabel*>("Image3");
  // Both pictures are set together, so a pixmap in the first label means the work is done, and
  // repeated calls cost only the lookup.
  if (document == nullptr || badge == nullptr || !document->pixmap().isNull()) return;
  document->setPixmap(DrawDocumentPicture(96));
  badge->setPixmap(DrawBadgePicture(72));
}

// Builds a page of fixed text with no signals and no members to keep. Like the information page it
// is returned without a parent, so the caller must take it over.
QWidget* EditorWindow::BuildBuyPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet3");
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  auto* title = MakeLabel(QStringLiteral("Como Comprar?"), page);
  QFont big = title->font();
  big.setPointSize(16);
  big.setBold(true);
  title->setFont(big);
  column->addWidget(title);
  column->addWidget(MakeLabel(
      QStringLiteral("Esta é uma demonstração dos editores de eventos da e-Financeira, um "
                     "para cada evento do semestre. Cada editor gera o arquivo XML do seu "
                     "evento no leiaute escolhido, valida-o (\"Validar\") e o assina com o "
                     "certificado A1 da instituição (\"Assinar\"); o arquivo assinado fica "
                     "pronto para ser transmitido pelo programa de sua escolha."),
      page));
  column->addWidget(MakeLabel(
      QStringLiteral("Para a versão completa, com a transmissão dos lotes, consulte o "
                     "responsável pelos sistemas fiscais da sua instituição."),
      page));
  // Takes the leftover height, so the paragraphs stay together at the top instead of spreading
  // down the page.
  column->addStretch(1);
  return page;
}

}  // namespace efin
