/*
 * Displays a local file in an embedded browser that is created at the first file shown; until then
 * a blank white page fills the place. Later files reuse the same browser.
 */
#include "preview.h"

#include <QStackedLayout>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace efin {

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
    // Adding a widget to the stack leaves the blank page current, so the browser must be brought
    // forward.
    stack_->setCurrentWidget(browser_);
  }
  // fromLocalFile keeps characters such as "#" part of the name: "a#1.xml" is not cut at a
  // fragment.
  browser_->load(QUrl::fromLocalFile(path));
}

}  // namespace efin
