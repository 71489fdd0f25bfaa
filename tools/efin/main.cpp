// efin: the e-Financeira event files on the command line (validate, sign, verify); `efin --help`
// lists the options, made from the declarations of each subcommand.

#include "allocator.h"
#include "batches_command.h"
#include "convert_command.h"
#include "generate_command.h"
#include "layouts_command.h"
#include "record_command.h"
#include "semester_command.h"
#include "file_target.h"
#include "printable.h"
#include "receipts_command.h"
#include "sign_command.h"
#include "validate_command.h"
#include "xml_node.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every subcommand, once: for the help and for the dispatch.
struct Subcommand {
  const efin::tools::CommandSpec* spec;
  int (*run)(int argc, char** argv);
};
const Subcommand kSubcommands[] = {
    {&efin::tools::kValidateCommand, efin::tools::RunValidate},
    {&efin::tools::kSignCommand, efin::tools::RunSign},
    {&efin::tools::kVerifyCommand, efin::tools::RunVerify},
    {&efin::tools::kLayoutsCommand, efin::tools::RunLayouts},
    {&efin::tools::kModelCommand, efin::tools::RunModel},
    {&efin::tools::kJsonCommand, efin::tools::RunJson},
    {&efin::tools::kGenerateCommand, efin::tools::RunGenerate},
    {&efin::tools::kSemesterCommand, efin::tools::RunSemester},
    {&efin::tools::kConvertCommand, efin::tools::RunConvert},
    {&efin::tools::kBatchCommand, efin::tools::RunBatchCommand},
    {&efin::tools::kReceiptsCommand, efin::tools::RunReceipts},
    {&efin::tools::kRectifyCommand, efin::tools::RunRectify},
    {&efin::tools::kExcludeCommand, efin::tools::RunExclude},
};

void Usage(std::FILE* out) {
  std::vector<const efin::tools::CommandSpec*> specs;
  for (const Subcommand& c : kSubcommands) specs.push_back(c.spec);
  std::string help = efin::tools::Help(specs);
  help +=
      "\nSaída: 0 quando todos os arquivos estão sem erro / foram assinados / têm assinatura\n"
      "válida, 1 caso contrário, 2 em uso incorreto ou quando algum arquivo não pôde ser lido\n"
      "(os demais são processados mesmo assim). Os erros vão para a saída de erro.\n\n"
      "  efin --help            esta ajuda\n"
      "  efin COMANDO --help    a ajuda do comando\n"
      "  efin --version         a versão\n";
  std::fputs(help.c_str(), out);
}

// What a command printed must have reached its output: a full device or a closed pipe is a
// failure of the run, not a success with the output lost.
int Finished(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  const int error = errno;
  std::fprintf(stderr, "efin: a saída padrão não pôde ser escrita%s%s\n", error != 0 ? ": " : "",
               error != 0 ? efin::core::SystemError(error).c_str() : "");
  return 2;
}

int Run(int argc, char** argv) {
  efin::core::InitializeXml();  // before any worker thread parses
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    Usage(stdout);
    return 0;
  }
  if (command == "--version") {
    std::puts(efin::tools::VersionLine().c_str());
    return 0;
  }
  for (const Subcommand& c : kSubcommands)
    if (command == c.spec->name) {
      // Whatever a file provokes, the run ends with a line and a status, never an abort: what
      // was printed before it stays printed.
      try {
        return c.run(argc - 1, argv + 1);
      } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "efin %s: erro: memória insuficiente\n", c.spec->name);
      } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "efin %s: erro: %s\n", c.spec->name,
                     efin::core::Printable(e.what()).c_str());
      }
      return 2;
    }
  std::fprintf(stderr, "efin: comando desconhecido '%s'\n\n",
               efin::core::Printable(command).c_str());
  Usage(stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  efin::core::TuneAllocatorForLargeDocuments();
  // A file size limit reached while writing is that file's error (EFBIG), not the end of the run.
  std::signal(SIGXFSZ, SIG_IGN);
  return Finished(Run(argc, argv));
}
