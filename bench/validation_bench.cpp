// "Validar" with the built-in rules: the default movement document and one with 10,000
// accounts, each validated repeatedly; prints the median and spread.

#include "bench_util.h"
#include "validator.h"

#include <cstdio>
#include <string>

namespace {

using efin::bench::Stopwatch;

// The default movement document with its one account repeated `accounts` times.
std::string WithAccounts(int accounts) {
  const std::string doc =
      efin::testing::ReadFile(efin::testing::DataFile("editions/movement-v1_0_1/realistic.xml"));
  const auto begin = doc.find("<Conta>");
  const auto end = doc.find("</Conta>") + 8;
  std::string out = doc.substr(0, begin);
  const std::string conta = doc.substr(begin, end - begin);
  out.reserve(doc.size() + conta.size() * static_cast<std::size_t>(accounts));
  for (int i = 0; i < accounts; ++i) out += conta;
  return out + doc.substr(end);
}

void Measure(const char* what, const std::string& xml, int repeats) {
  auto doc = efin::core::TXMLDocument::LoadFromMemory(xml);
  std::vector<double> runs;
  std::size_t findings = 0;
  for (int i = 0; i < repeats; ++i) {
    Stopwatch sw;
    findings = efin::validation::ValidateDocument(doc->Doc()).size();
    runs.push_back(sw.Elapsed() * 1e3);
  }
  const auto s = efin::bench::Summarise(runs);
  std::printf("%-44s %10.3f %10.3f %10.3f   %zu finding(s)\n", what, s.median, s.p10, s.p90,
              findings);
}

}  // namespace

int main() {
  std::printf("Validation with the built-in rules (milliseconds): median, p10, p90\n");
  Measure("default movement document",
          efin::testing::ReadFile(efin::testing::DataFile("editions/movement-v1_0_1/default.xml")), 200);
  Measure("realistic movement document", WithAccounts(1), 200);
  Measure("movement document with 10,000 accounts", WithAccounts(10000), 15);
  return 0;
}
