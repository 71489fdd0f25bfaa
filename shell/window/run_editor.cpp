#include "Unit1.h"
#include "allocator.h"

#include <QApplication>
#include <QCommandLineParser>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace efin {

int RunEditor(int argc, char** argv, FormSpec spec, std::unique_ptr<IEventForm> form) {
  core::TuneAllocatorForLargeDocuments();
  const std::string program = std::filesystem::path(argc > 0 ? argv[0] : "editor").filename();
  // --help and --version answer without a display, before Qt starts.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "Uso: %s [ARQUIVO.xml]\n\n%s: editor de arquivos e-Financeira (%s).\n"
          "Com um arquivo, abre-o como \"Abrir\".\n\n  --help     esta ajuda\n"
          "  --version  a versão\n",
          program.c_str(), program.c_str(), spec.eventTabCaption.c_str());
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s 1.0 (leiaute e-Financeira v1_0_1)\n", program.c_str());
      return 0;
    }
  }
  // The embedded browser's sandbox refuses to start for the superuser.
  if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // What is left once Qt has taken its own options (`-platform offscreen` among them): the file.
  QCommandLineParser parser;
  parser.addPositionalArgument(QStringLiteral("arquivo"), QStringLiteral("o arquivo a abrir"));
  parser.parse(QCoreApplication::arguments());
  std::optional<std::string> file;
  if (!parser.positionalArguments().isEmpty())
    file = parser.positionalArguments().constFirst().toStdString();
  QCoreApplication::setOrganizationName(QStringLiteral("efin"));
  QCoreApplication::setApplicationName(QStringLiteral("editores-e-financeira"));
  InstallPortugueseTranslations(app);
  TForm1 form1(std::move(spec), std::move(form));
  form1.showMaximized();
  if (file) form1.OpenFile(*file);
  return app.exec();
}

}  // namespace efin
