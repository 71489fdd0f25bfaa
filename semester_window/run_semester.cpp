/*
 * Starts the semester window: answers the text-only options, sets up Qt with its Portuguese
 * translation, opens the folder given on the command line and runs the event loop until the window
 * is done.
 */
#include "allocator.h"
#include "semester_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>
#include <string>

namespace efin {

int RunSemesterEditor(int argc, char** argv) {
  core::TuneAllocatorForLargeDocuments();
  // --help and --version answer without a display, before Qt starts.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "Uso: semester-editor [PASTA | recibos.csv]\n\n"
          "semester-editor: o semestre e-Financeira numa janela: os arquivos de evento da pasta,\n"
          "o que o livro de recibos diz de cada um e o que o fechamento deve contar.\n"
          "Com uma pasta (ou o livro de recibos), abre-a.\n\n"
          "  --help     esta ajuda\n"
          "  --version  a versão\n");
      return 0;
    }
    // The first of these options found decides, wherever it stands among the arguments.
    if (arg == "--version") {
      std::printf("semester-editor 1.0\n");
      return 0;
    }
  }
  QApplication app(argc, argv);
  // Owned by `app`, so it is freed with it even when the load fails and it is never installed.
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_pt_BR"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  QCoreApplication::setOrganizationName(QStringLiteral("efin"));
  QCoreApplication::setApplicationName(QStringLiteral("semestre-e-financeira"));
  // Declared after `app` so that it is destroyed first; a widget must not outlive the application
  // object.
  SemesterWindow window;
  window.showMaximized();
  // What is left once Qt has taken its own options: the folder.
  const QStringList args = QCoreApplication::arguments();
  // Item 0 is the program's name, so a folder is present only from size 2 on.
  if (args.size() > 1) window.OpenFolder(args.at(1).toUtf8().toStdString());
  return app.exec();
}

}  // namespace efin
