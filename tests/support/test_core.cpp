/*
 * Gives tests real folders, files, child processes and process checks using only the standard
 * library and POSIX. Failed file work is thrown, a failed command comes back as a code in
 * CommandRun, and Require aborts the process. Fixture paths start from EFIN_TEST_DATA, which is
 * fixed at compile time.
 */
#include "test_core.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace efin::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "efin-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and `pattern` then
  // holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have made the folder read-only, which would stop its entries from being removed.
  // The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string DataFile(const std::string& name) {
  return std::string(EFIN_TEST_DATA) + "/" + name;
}

std::string EditionFile(std::string_view name, std::string_view version, std::string_view file) {
  return DataFile("editions/" + std::string(name) + "-" + std::string(version) + "/" +
                  std::string(file));
}

CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return run;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
  const int status = pclose(p);
  // An exit with status 3 gives 3; an end by signal 9 gives 137.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // stol skips the blanks after the label and stops at the unit: "VmRSS:   5120 kB" gives 5120.
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::string MovementOnlyClosing(std::string closing) {
  for (const char* group : {"FechamentoPP", "FechamentoMovOpFinAnual"}) {
    const std::string open = std::string("<") + group + ">", close = std::string("</") + group + ">";
    const std::size_t from = closing.find(open), to = closing.find(close);
    // Cuts from the opening tag through the end of the closing one; a group lacking either tag
    // leaves the text as it is.
    if (from != std::string::npos && to != std::string::npos)
      closing.erase(from, to + close.size() - from);
  }
  return closing;
}

}  // namespace efin::testing
