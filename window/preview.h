#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QTextBrowser;

namespace efin {

// Where the information page shows a file; the window places it and owns it.
class Preview : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  virtual void ShowFile(const QString& path) = 0;
};

// The file's XML as text with its structure coloured (`VisualizacaoXml`), and a line to find
// text in it: a native view, no browser engine.
class XmlPreview : public Preview {
  Q_OBJECT
 public:
  explicit XmlPreview(QWidget* parent = nullptr);
  void ShowFile(const QString& path) override;
  // Selects the next place (after the selection, wrapping) that holds `text`; false when none.
  bool Find(const QString& text);
  QTextBrowser* View() const { return view_; }

 private:
  QTextBrowser* view_;
  QLineEdit* find_;
};

}  // namespace efin
