#include "password_input.h"

#include "printable.h"
#include "signing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace efin::tools {
namespace {

// The password file is a small plain file: a device or a huge file is not read.
constexpr std::size_t kLongestPasswordFile = 4096;

// The terminal as it was before the prompt turned echo off; put back however the prompt ends.
termios gSavedTerminal{};

void RestoreTerminalAndDie(int signal) {
  tcsetattr(0, TCSANOW, &gSavedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

const OptionSpec kPasswordFileOption{"password-file", 0, "ARQ",
                                     "a senha na primeira linha do arquivo"};
const OptionSpec kPasswordEnvOption{"password-env", 0, "VAR", "a senha na variável de ambiente"};

// The password from a file (its first line; the file is never read without end), an environment variable, or typed on a terminal
// without echo. Never from the command line itself.
bool ReadPassword(const std::string& file, const std::string& env, std::string& password) {
  if (!file.empty()) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IRGRP | S_IROTH)))
      std::fprintf(stderr,
                   "efin sign: aviso: o arquivo de senha '%s' pode ser lido por outros usuários "
                   "(use chmod 600)\n",
                   core::Printable(file).c_str());
    // A plain file of a few kilobytes at most: a device or a pipe could be read without end.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat opened {};
    if (fd < 0) return false;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        static_cast<std::size_t>(opened.st_size) > kLongestPasswordFile) {
      close(fd);
      std::fprintf(stderr, "efin sign: o arquivo de senha '%s' não é um arquivo comum de até %zu "
                   "bytes\n", core::Printable(file).c_str(), kLongestPasswordFile);
      return false;
    }
    std::string text(kLongestPasswordFile + 1, '\0');
    const ssize_t n = read(fd, text.data(), text.size());
    close(fd);
    if (n < 0) {
      signing::Wipe(text);
      return false;
    }
    text.resize(static_cast<std::size_t>(n));
    // An editor that saves "UTF-8 with BOM" puts the mark first: it is no part of the password.
    const std::size_t from = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const std::size_t end = text.find('\n', from);
    password = text.substr(from, end == std::string::npos ? end : end - from);
    signing::Wipe(text);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
  }
  if (!env.empty()) {
    const char* value = std::getenv(env.c_str());
    if (value == nullptr) return false;
    password = value;
    return true;
  }
  if (isatty(0) == 0) return false;
  std::fputs("Senha do certificado: ", stderr);
  tcgetattr(0, &gSavedTerminal);
  termios quiet = gSavedTerminal;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // Ctrl-C (or the end of the session) at the prompt gives the terminal its echo back.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct sigaction restore {
  }, previous[4];
  restore.sa_handler = RestoreTerminalAndDie;
  sigemptyset(&restore.sa_mask);
  for (int k = 0; k < 4; ++k) sigaction(signals[k], &restore, &previous[k]);
  tcsetattr(0, TCSANOW, &quiet);
  std::getline(std::cin, password);
  tcsetattr(0, TCSANOW, &gSavedTerminal);
  for (int k = 0; k < 4; ++k) sigaction(signals[k], &previous[k], nullptr);
  std::fputs("\n", stderr);
  return true;
}

int OpenSigners(const char* command, const std::string& cert, const std::string& passwordFile,
                const std::string& passwordEnv, int workers,
                std::vector<std::unique_ptr<signing::Signer>>& signers) {
  std::string password;
  if (!ReadPassword(passwordFile, passwordEnv, password)) {
    std::fprintf(stderr,
                 "efin %s: não foi possível obter a senha (use --password-file, --password-env "
                 "ou um terminal)\n",
                 command);
    return 2;
  }
  try {
    signers.push_back(std::make_unique<signing::Signer>(cert, password));
    for (int k = 1; k < workers; ++k) signers.push_back(signers.front()->Another());
  } catch (const Error& e) {
    signing::Wipe(password);
    SayFileError(cert, e.what());
    return 1;
  }
  signing::Wipe(password);
  return 0;
}

}  // namespace efin::tools
