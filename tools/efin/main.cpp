// efin: the e-Financeira event files on the command line.
//   efin validate [--schemas DIR] [--json] FILE...
//   efin sign --cert FILE.pfx [--password-file F | --password-env NAME] -o OUT IN | --in-place
//   IN... efin verify FILE...

#include "allocator.h"
#include "sign_command.h"
#include "validate_command.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kVersion = "efin 1.0 (leiaute e-Financeira v1_0_1)";

void Usage(std::FILE* out) {
  std::fputs(
      "Uso: efin COMANDO [OPÇÕES] ARQUIVO...\n"
      "\n"
      "Comandos:\n"
      "  validate [--schemas PASTA] [--json] ARQUIVO...\n"
      "      valida cada arquivo de evento pelo leiaute v1_0_1 e pelas verificações que todo\n"
      "      declarante espera (CNPJ, países, datas, GIIN); com --schemas, também pelos\n"
      "      esquemas oficiais da pasta (<evento>-v1_0_1.xsd). Cada achado sai como\n"
      "      ARQUIVO:LINHA: erro|aviso: CAMINHO: mensagem; com --json, um objeto por arquivo.\n"
      "  sign --cert CERT.pfx [--password-file ARQ | --password-env VAR] -o SAIDA ENTRADA\n"
      "  sign --cert CERT.pfx [--password-file ARQ | --password-env VAR] --in-place ARQUIVO...\n"
      "      assina o evento com o certificado A1 (PKCS#12); sem opção de senha, pergunta no\n"
      "      terminal sem eco. A senha nunca é aceita como argumento.\n"
      "  verify ARQUIVO...\n"
      "      verifica a assinatura de cada arquivo: válida, inválida (e por quê) ou não assinado.\n"
      "\n"
      "Saída de validate: 0 sem erros, 1 quando algum arquivo tem erro, 2 em uso incorreto ou "
      "arquivo\n"
      "ilegível (os demais arquivos são validados mesmo assim). sign e verify: 0 quando todos\n"
      "foram assinados / são válidos, 1 caso contrário, 2 em uso incorreto.\n"
      "\n"
      "  efin --help      esta ajuda\n"
      "  efin --version   a versão\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  efin::core::TuneAllocatorForLargeDocuments();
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
    std::puts(kVersion);
    return 0;
  }
  if (command == "validate") return efin::tools::RunValidate(argc - 2, argv + 2);
  if (command == "sign") return efin::tools::RunSign(argc - 2, argv + 2);
  if (command == "verify") return efin::tools::RunVerify(argc - 2, argv + 2);
  std::fprintf(stderr, "efin: comando desconhecido '%s'\n\n", command.c_str());
  Usage(stderr);
  return 2;
}
