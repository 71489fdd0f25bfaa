#pragma once

#include <QString>
#include <QWidget>

class QStackedLayout;
class QWebEngineView;

namespace efin {

// Where the information page shows a file; the window places it and owns it.
class Preview : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void ShowFile(const QString& path) = 0;
};

// The embedded browser (`WebBrowser1`), made on the first file it shows so that a window that
// never shows a file never starts it.
class WebPreview : public Preview {
  Q_OBJECT
 public:
  explicit WebPreview(QWidget* parent = nullptr);
  void ShowFile(const QString& path) override;

 private:
  QStackedLayout* stack_;
  QWebEngineView* browser_ = nullptr;
};

}  // namespace efin
