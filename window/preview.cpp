#include "preview.h"

#include <QFile>
#include <QStackedLayout>
#include <QUrl>
#include <QXmlStreamReader>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace efin {
namespace {

QString Tag(const QString& text) {
  return QStringLiteral("<span class=t>") + text.toHtmlEscaped() + QStringLiteral("</span>");
}

// The file as a page of our own: its tree indented and coloured, with Portuguese around it
// (the browser's own notice for a raw XML file is English). A file that is not well-formed is
// shown as its text, with the reason.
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
      if (reader.isStartElement()) {
        body += QStringLiteral("\n") + QString(depth * 2, ' ');
        QString open = QStringLiteral("<") + reader.qualifiedName().toString();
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
        body += QStringLiteral("<b>") + reader.text().toString().toHtmlEscaped() +
                QStringLiteral("</b>");
      } else if (reader.isEndElement()) {
        --depth;
        if (!leaf) body += QStringLiteral("\n") + QString(depth * 2, ' ');
        body += Tag(QStringLiteral("</") + reader.qualifiedName().toString() + QStringLiteral(">"));
        leaf = false;
      }
    }
    if (reader.hasError()) {
      problem = QStringLiteral("O arquivo não é XML bem formado (linha %1): %2")
                    .arg(reader.lineNumber())
                    .arg(reader.errorString());
      file.seek(0);
      body = QString::fromUtf8(file.read(4 << 20)).toHtmlEscaped();
    }
  }
  return QStringLiteral(
             "<!DOCTYPE html><html lang=pt-BR><head><meta charset=utf-8><style>"
             "body{font-family:sans-serif;margin:8px}pre{font-family:monospace;font-size:12px}"
             ".t{color:#1f4e8c}b{font-weight:normal;color:#000}p{color:#555;font-size:12px}"
             "</style></head><body><p>Arquivo: ") +
         path.toHtmlEscaped() + QStringLiteral("</p>") +
         (problem.isEmpty() ? QString()
                            : QStringLiteral("<p><strong>") + problem.toHtmlEscaped() +
                                  QStringLiteral("</strong></p>")) +
         QStringLiteral("<pre>") + body + QStringLiteral("</pre></body></html>");
}

}  // namespace

WebPreview::WebPreview(QWidget* parent) : Preview(parent), stack_(new QStackedLayout(this)) {
  setAccessibleName(QStringLiteral("Visualização do arquivo"));
  stack_->setContentsMargins(0, 0, 0, 0);
  auto* blank = new QWidget(this);
  blank->setAutoFillBackground(true);
  blank->setPalette(QPalette(Qt::white));
  stack_->addWidget(blank);
}

void WebPreview::ShowFile(const QString& path) {
  if (browser_ == nullptr) {
    browser_ = new QWebEngineView(this);
    browser_->setObjectName("WebBrowser1");
    browser_->setAccessibleName(QStringLiteral("Visualização do arquivo"));
    // A viewer only: no scripts, no reaching out from a local file.
    QWebEngineSettings* settings = browser_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    stack_->addWidget(browser_);
    stack_->setCurrentWidget(browser_);
  }
  browser_->setHtml(XmlPage(path), QUrl::fromLocalFile(path));
}

}  // namespace efin
