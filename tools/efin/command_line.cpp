/*
 * Parses a command's options with getopt_long and makes its help from the same declarations. Parse
 * first looks for a help request, then builds getopt's tables from the spec and gathers the values
 * by option name. Help is stacked: UsageLine makes one line, CommandHelp adds the summary and
 * options, and Help indents that text for each command. Parse sets getopt's global variables, so
 * two calls must not overlap.
 */
#include "command_line.h"

#include "printable.h"

#include <atomic>
#include <getopt.h>

#include <cstdio>

namespace efin::tools {

std::optional<ParsedCommand> Parse(const CommandSpec& spec, int argc, char** argv) {
  // Help is looked for before anything is parsed, so it is shown even beside a wrong option.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      const std::string help = "Uso: efin " + CommandHelp(spec);
      std::fputs(help.c_str(), stdout);
      ParsedCommand shown;
      shown.helpShown = true;
      return shown;
    }
  }
  std::vector<option> longOptions;
  std::string shortOptions = ":";  // a missing value is reported as ':', not '?'
  // A long option returns its short letter, so `--saida` and `-o` both come back as 'o'. One
  // without a letter returns 0 and is known only by its index, so the table must keep the order of
  // `spec.options`.
  for (const OptionSpec& o : spec.options) {
    longOptions.push_back({o.name, o.value != nullptr ? required_argument : no_argument, nullptr,
                           o.shortName != 0 ? o.shortName : 0});
    if (o.shortName != 0) {
      shortOptions += o.shortName;
      if (o.value != nullptr) shortOptions += ':';
    }
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});
  ParsedCommand parsed;
  opterr = 0;
  optind = 0;  // glibc starts over
  int index = -1;
  // `index` goes back to -1 each round because a short option does not write it.
  for (int c; (c = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &index)) != -1;
       index = -1) {
    const OptionSpec* given = nullptr;
    if (c == 0 && index >= 0) given = &spec.options[static_cast<std::size_t>(index)];
    for (const OptionSpec& o : spec.options)
      if (c != 0 && c != '?' && c != ':' && o.shortName == c) given = &o;
    if (c == '?' || c == ':' || given == nullptr) {
      const char* what = optind > 0 && optind <= argc ? argv[optind - 1] : "";
      std::fprintf(stderr, "efin %s: opção %s '%s'\n", spec.name,
                   c == ':' ? "sem valor" : "desconhecida", core::Printable(what).c_str());
      return std::nullopt;
    }
    // An option given twice keeps its last value.
    parsed.values[given->name] = given->value != nullptr && optarg != nullptr ? optarg : "";
  }
  // By default getopt_long has moved the operands behind the options, so options may also follow
  // file names.
  for (int i = optind; i < argc; ++i) parsed.operands.emplace_back(argv[i]);
  return parsed;
}

std::string UsageLine(const CommandSpec& spec) {
  std::string line = spec.name;
  for (const OptionSpec& o : spec.options) {
    line += o.required ? " " : " [";
    line += (o.shortName != 0 ? std::string("-") + o.shortName + "|" : "") + "--" + o.name;
    if (o.value != nullptr) line += std::string(" ") + o.value;
    if (!o.required) line += "]";
  }
  return line + " " + spec.operands;
}

std::string CommandHelp(const CommandSpec& spec) {
  std::string out = UsageLine(spec) + "\n";
  const std::string summary = spec.summary;
  for (std::size_t start = 0; start < summary.size();) {
    const std::size_t end = summary.find('\n', start);
    out += "    " + summary.substr(start, end - start) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (const OptionSpec& o : spec.options) {
    std::string name =
        std::string("--") + o.name + (o.value != nullptr ? std::string(" ") + o.value : "");
    if (o.shortName != 0) name = std::string("-") + o.shortName + ", " + name;
    // Names are padded to 22 columns: `-j, --jobs N` has 12 characters and gets 10 spaces; one of
    // 22 or more gets a single space.
    out += "      " + name + std::string(name.size() < 22 ? 22 - name.size() : 1, ' ') + o.help +
           "\n";
  }
  return out;
}

std::string Help(const std::vector<const CommandSpec*>& commands) {
  std::string out = "Uso: efin COMANDO [OPÇÕES] ARQUIVO...\n\nComandos:\n";
  for (const CommandSpec* c : commands) {
    const std::string one = CommandHelp(*c);
    // This relies on CommandHelp ending its text with a newline: without it `end` would be npos,
    // `start` would wrap to 0 and the loop would start over.
    for (std::size_t start = 0; start < one.size();) {
      const std::size_t end = one.find('\n', start);
      out += "  " + one.substr(start, end - start + 1);
      start = end + 1;
    }
  }
  return out;
}

void SayRetiredOnce(const std::string& version) {
  static std::atomic<bool> said{false};
  // `exchange` gives the old value, so among several threads only the first one goes on to print.
  if (said.exchange(true)) return;
  std::fflush(stdout);  // after what was said before it
  std::fprintf(stderr,
               "efin: aviso: o leiaute %s foi substituído: a Receita não aceita mais arquivos "
               "nele; use a versão em produção (efin converter --leiaute VERSAO)\n",
               version.c_str());
}

std::string FileError(std::string_view file, std::string_view why) {
  return core::Printable(file) + ": erro: " + core::Printable(why);
}

void SayFileError(std::string_view file, std::string_view why) {
  std::fprintf(stderr, "%s\n", FileError(file, why).c_str());
}

}  // namespace efin::tools
