/*
 * Turns an XML file into an HTML page, shows it in a text browser and searches it. ShowFile reads
 * the file again on each call, builds the whole page as one string and replaces what the view
 * held. Names, values and text from the file are escaped on their way into that string. The page
 * carries only class names and plain tags; their colours come from the style sheet the constructor
 * gives the view's document.
 */
#include "preview.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QXmlStreamReader>

namespace efin {
namespace {

// Takes the whole tag unescaped and escapes it once here; callers that escaped first would show
// entities such as &lt; on the page.
QString Tag(const QString& text) {
  return QStringLiteral("<span class=t>") + text.toHtmlEscaped() + QStringLiteral("</span>");
}

// The file as a page of our own: its tree indented and coloured, with Portuguese around it. A
// file that is not well-formed is shown as its text, with the reason.
QString XmlPage(const QString& path) {
  QString body;
  QFile file(path);
  QString problem;
  if (!file.open(QIODevice::ReadOnly)) {
    problem = QStringLiteral("O arquivo não pode ser lido.");
  } else {
    QXmlStreamReader reader(&file);
    int depth = 0;
    bool leaf = false;  // the last thing written was a start tag or its text
    while (!reader.atEnd()) {
      reader.readNext();
      // Only start tags, non-blank text and end tags are written; comments, processing
      // instructions and the XML declaration leave no trace in the tree.
      if (reader.isStartElement()) {
        body += QStringLiteral("\n") + QString(depth * 2, ' ');
        QString open = QStringLiteral("<") + reader.qualifiedName().toString();
        // The reader reports namespace declarations apart from the attributes, so without this
        // loop the xmlns entries would be missing.
        for (const auto& ns : reader.namespaceDeclarations())
          open += (ns.prefix().isEmpty() ? QStringLiteral(" xmlns")
                                         : QStringLiteral(" xmlns:") + ns.prefix().toString()) +
                  QStringLiteral("=\"") + ns.namespaceUri().toString() + QStringLiteral("\"");
        for (const auto& a : reader.attributes())
          open += QStringLiteral(" ") + a.qualifiedName().toString() + QStringLiteral("=\"") +
                  a.value().toString() + QStringLiteral("\"");
        body += Tag(open + QStringLiteral(">"));
        ++depth;
        leaf = true;
      } else if (reader.isCharacters() && !reader.isWhitespace()) {
        // Blank text is skipped because the indentation is made anew here; keeping the file's own
        // would double the line breaks.
        body += QStringLiteral("<b>") + reader.text().toString().toHtmlEscaped() +
                QStringLiteral("</b>");
      } else if (reader.isEndElement()) {
        --depth;
        // For <a><b>x</b></a>, </b> follows x on the same line because leaf is still true; it then
        // clears leaf, so </a> gets its own line at depth 0, under its start tag.
        if (!leaf) body += QStringLiteral("\n") + QString(depth * 2, ' ');
        body += Tag(QStringLiteral("</") + reader.qualifiedName().toString() + QStringLiteral(">"));
        leaf = false;
      }
    }
    // An error also ends the loop above, so body may hold half a tree; it is replaced, not
    // extended.
    if (reader.hasError()) {
      problem = QStringLiteral("O arquivo não é XML bem formado (linha %1): %2")
                    .arg(reader.lineNumber())
                    .arg(reader.errorString());
      // The reader has already consumed part of the file, so the raw text must be read from the
      // start again, up to 4 MiB (4 << 20 is 4194304 bytes).
      file.seek(0);
      body = QString::fromUtf8(file.read(4 << 20)).toHtmlEscaped();
    }
  }
  return QStringLiteral("<html><body><p>Arquivo: ") +
         path.toHtmlEscaped() + QStringLiteral("</p>") +
         (problem.isEmpty() ? QString()
                            : QStringLiteral("<p><strong>") + problem.toHtmlEscaped() +
                                  QStringLiteral("</strong></p>")) +
         QStringLiteral("<pre>") + body + QStringLiteral("</pre></body></html>");
}

}  // namespace

XmlPreview::XmlPreview(QWidget* parent)
    : Preview(parent), view_(new QTextBrowser(this)), find_(new QLineEdit(this)) {
  setAccessibleName(QStringLiteral("Visualização do arquivo"));
  view_->setObjectName("VisualizacaoXml");
  view_->setAccessibleName(QStringLiteral("Visualização do arquivo"));
  // A viewer only: nothing in a file is followed or fetched.
  view_->setOpenLinks(false);
  view_->setOpenExternalLinks(false);
  // A default style sheet affects only HTML set after it, so this has to come before the first
  // ShowFile.
  view_->document()->setDefaultStyleSheet(QStringLiteral(
      "body{font-family:sans-serif}pre{font-family:monospace}.t{color:#1f4e8c}"
      "b{font-weight:normal;color:#000}p{color:#555}"));
  find_->setObjectName("LocalizarNoArquivo");
  find_->setPlaceholderText(QStringLiteral("Localizar no arquivo (Enter: o próximo)"));
  find_->setClearButtonEnabled(true);
  connect(find_, &QLineEdit::returnPressed, this, [this] { Find(find_->text()); });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("Localizar:"), this));
  bar->addWidget(find_, 1);
  layout->addLayout(bar);
  layout->addWidget(view_, 1);
}

void XmlPreview::ShowFile(const QString& path) {
  view_->setHtml(XmlPage(path));
}

// Searches forward from the cursor, which the last match left selected, so repeated calls step
// through the matches. When the text occurs nowhere, the cursor ends at the top and the earlier
// selection is gone.
bool XmlPreview::Find(const QString& text) {
  if (text.isEmpty()) return false;
  if (view_->find(text)) return true;
  // From the top again.
  QTextCursor start = view_->textCursor();
  start.movePosition(QTextCursor::Start);
  view_->setTextCursor(start);
  return view_->find(text);
}

}  // namespace efin
