// "Relatório do semestre": the report's tables as a CSV, or printed to a PDF through Qt's
// painting of a text document.
#include "semester_window.h"

#include "file_target.h"
#include "semester_report.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QBuffer>
#include <QPdfWriter>
#include <QTextDocument>

#include <unistd.h>

namespace efin {
namespace {

// Text from files and folders goes through here before joining the markup, so a "<" or "&" in a
// name prints as itself instead of being read as a tag.
QString Escaped(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<int>(text.size())).toHtmlEscaped();
}

// Builds one HTML page with the folder as subtitle and a section per table. A table without rows
// shows "nenhum" in place of its header and grid.
QString Html(const std::vector<filing::ReportTable>& tables, const std::string& folder) {
  QString html = QStringLiteral("<html><body style='font-family: sans-serif; font-size: 8pt'>"
                                "<h2>Relatório do semestre</h2><p>") +
                 Escaped(folder) + QStringLiteral("</p>");
  for (const filing::ReportTable& t : tables) {
    html += QStringLiteral("<h3>") + Escaped(t.title) + QStringLiteral("</h3>");
    if (t.rows.empty()) {
      html += QStringLiteral("<p>nenhum</p>");
      continue;
    }
    html += QStringLiteral("<table border='1' cellspacing='0' cellpadding='2'><tr>");
    for (const std::string& h : t.header) html += QStringLiteral("<th>") + Escaped(h) + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (const auto& row : t.rows) {
      html += QStringLiteral("<tr>");
      for (const std::string& cell : row) html += QStringLiteral("<td>") + Escaped(cell) + QStringLiteral("</td>");
      html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
  }
  return html + QStringLiteral("</body></html>");
}

}  // namespace

// Writes the report in the format the chosen name ends with. Either way the whole content is first
// gathered in `bytes`, so the file is not touched until the CSV or PDF is complete.
void SemesterWindow::WriteReport() {
  if (semester_.entries.empty()) {
    Log("Relatório do semestre: abra a pasta de um semestre primeiro");
    return;
  }
  std::string path = parts_.chooseReport();
  if (path.empty()) return;
  // The length test comes first because `size() - 4` would wrap around on a shorter name and make
  // compare throw.
  const bool csv = path.size() >= 4 && path.compare(path.size() - 4, 4, ".csv") == 0;
  // Any other ending gets ".pdf" added: "rel" becomes "rel.pdf". The comparison is case-sensitive,
  // so "rel.CSV" becomes "rel.CSV.pdf" and is written as a PDF.
  if (!csv && (path.size() < 4 || path.compare(path.size() - 4, 4, ".pdf") != 0)) path += ".pdf";
  const std::vector<filing::ReportTable> tables = filing::SemesterReport(semester_);
  try {
    QByteArray bytes;
    if (csv) {
      const std::string text = filing::ReportCsv(tables);
      bytes = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    } else {
      // Printed in memory, then written as any file is: whole, or not at all.
      QBuffer buffer(&bytes);
      // The buffer must be open before the writer paints into it. Buffer, writer and document all
      // end with this block, before `bytes` is read below.
      buffer.open(QIODevice::WriteOnly);
      QPdfWriter writer(&buffer);
      writer.setPageSize(QPageSize(QPageSize::A4));
      writer.setPageOrientation(QPageLayout::Landscape);
      writer.setResolution(150);
      writer.setTitle(QStringLiteral("Relatório do semestre"));
      QTextDocument document;
      document.setHtml(Html(tables, semester_.folder));
      document.print(&writer);
    }
    core::FileTarget::Resolve(path, core::FileTarget::LinkAtName::kRefuse).Replace([&](int fd) {
      // A write may take fewer bytes than offered, so the loop goes on from where it stopped: if
      // 4096 of 10000 are taken, the next call offers the remaining 5904. Returning 0 says
      // everything was written, and -1 that it was not.
      for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.constData() + at, static_cast<std::size_t>(bytes.size() - at));
        if (n <= 0) return -1;
        at += n;
      }
      return 0;
    });
  } catch (const Error& e) {
    Log("Relatório do semestre: " + path + ": " + e.what());
    return;
  }
  Log("Relatório do semestre: " + path + " escrito");
}

}  // namespace efin
