#include "editor_window.h"
#include "allocator.h"
#include "described_form.h"
#include "printable.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

namespace efin {

int RunEditor(int argc, char** argv, std::vector<LayoutEdition> editions) {
  core::TuneAllocatorForLargeDocuments();
  editions = EveryEdition(std::move(editions));
  const std::string program = std::filesystem::path(argc > 0 ? argv[0] : "editor").filename();
  std::string versions;
  for (const LayoutEdition& e : editions) versions += (versions.empty() ? "" : ", ") + e.version;
  // --help and --version answer without a display, before Qt starts.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf(
          "Uso: %s [--leiaute VERSAO] [ARQUIVO.xml]\n\n%s: editor de arquivos e-Financeira (%s).\n"
          "Com um arquivo, abre-o como \"Abrir\".\n\n"
          "  --leiaute VERSAO  a versão do leiaute a editar (%s; sem a opção, a última\n"
          "                    escolhida, ou %s)\n"
          "  --validar         valida o arquivo aberto (\"Validar\"), os achados levando às linhas\n"
          "  --help            esta ajuda\n"
          "  --version         a versão\n",
          program.c_str(), program.c_str(), editions.front().spec().eventTabCaption.c_str(),
          versions.c_str(),
          ProductionVersion(editions).c_str());
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s 1.0 (leiautes e-Financeira %s)\n", program.c_str(), versions.c_str());
      return 0;
    }
  }
  QApplication app(argc, argv);
  // What is left once Qt has taken its own options (`-platform offscreen` among them): the file.
  QCommandLineParser parser;
  const QCommandLineOption leiaute(QStringLiteral("leiaute"), QStringLiteral("a versão do leiaute"),
                                   QStringLiteral("VERSAO"));
  parser.addOption(leiaute);
  const QCommandLineOption validar(QStringLiteral("validar"),
                                   QStringLiteral("valida o arquivo aberto, os achados levando às linhas"));
  parser.addOption(validar);
  parser.addPositionalArgument(QStringLiteral("arquivo"), QStringLiteral("o arquivo a abrir"));
  if (!parser.parse(QCoreApplication::arguments())) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), parser.errorText().toUtf8().constData());
    return 2;
  }
  std::optional<std::string> file;
  if (!parser.positionalArguments().isEmpty())
    file = parser.positionalArguments().constFirst().toStdString();
  QCoreApplication::setOrganizationName(QStringLiteral("efin"));
  QCoreApplication::setApplicationName(QStringLiteral("editores-e-financeira"));
  std::string version;
  if (parser.isSet(leiaute)) {
    version = parser.value(leiaute).toStdString();
    if (FindEdition(editions, version) < 0) {
      std::fprintf(stderr, "%s: leiaute '%s' desconhecido; este editor edita %s\n", program.c_str(),
                   core::Printable(version).c_str(), versions.c_str());
      return 2;
    }
  }
  InstallPortugueseTranslations(app);
  if (version.empty()) version = StartingVersion(editions);
  EditorWindow form1(std::move(editions), version);
  form1.UseProfile();
  form1.showMaximized();
  if (file) form1.OpenFile(*file);
  // Opened from the semester window's findings: "Validar" at once, each finding leading to its row.
  if (file && parser.isSet(validar)) form1.ValidarClick();
  // The start-up benchmark's probe: once the window is shown (with the file named open), the
  // milliseconds since the instant the benchmark launched it and the memory it holds (PSS),
  // one line on standard output; then the program ends.
  if (const QByteArray launched = qgetenv("EFIN_STARTUP_PROBE"); !launched.isEmpty())
    QTimer::singleShot(0, &form1, [launched = launched.toLongLong()] {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      long kb = 0;
      if (std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
          if (std::strncmp(line, "Pss:", 4) == 0) std::sscanf(line + 4, "%ld", &kb);
        std::fclose(f);
      }
      std::printf("%.3f %ld\n", (now.tv_sec * 1000000000LL + now.tv_nsec - launched) / 1e6, kb);
      std::fflush(stdout);
      QCoreApplication::quit();
    });
  return app.exec();
}

}  // namespace efin
