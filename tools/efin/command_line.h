#pragma once

// One parser for every subcommand of efin: the options are declared as data, parsed with
// getopt_long (so "--opcao=valor", "--opcao valor" and "--" work everywhere) and the help is made
// from the same declarations.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace efin::tools {

struct OptionSpec {
  const char* name;             // "schemas": given as --schemas
  char shortName = 0;           // 'o': also given as -o
  const char* value = nullptr;  // the value's name in the help ("PASTA"); null for a flag
  const char* help = "";
  bool required = false;  // shown without brackets; the command checks it
};

struct CommandSpec {
  const char* name;      // "validate"
  const char* operands;  // "ARQUIVO..."
  const char* summary;   // what it does, for the help (lines end with '\n')
  std::vector<OptionSpec> options;
};

struct ParsedCommand {
  std::map<std::string, std::string> values;  // by option name; a flag maps to ""
  std::vector<std::string> operands;
  bool helpShown = false;  // --help or -h was given: the help went to standard output
  bool Has(const std::string& name) const { return values.count(name) > 0; }
  std::string Value(const std::string& name) const {
    const auto it = values.find(name);
    return it != values.end() ? it->second : std::string();
  }
};

// Parses `argv[1..argc)` (`argv[0]` names the subcommand) by `spec`; prints why on standard error
// and returns nothing for an unknown option or one without its value. `--help` or `-h` (before
// any "--") prints the command's help on standard output and sets `helpShown`.
std::optional<ParsedCommand> Parse(const CommandSpec& spec, int argc, char** argv);

// The one form of a line about one file that went wrong: "ARQUIVO: erro: por quê", both made
// printable; SayFileError says it on standard error.
std::string FileError(std::string_view file, std::string_view why);
void SayFileError(std::string_view file, std::string_view why);

// "validate [--schemas PASTA] [--json] ARQUIVO..."
std::string UsageLine(const CommandSpec& spec);

// The help of one command: its usage line, what it does and its options.
std::string CommandHelp(const CommandSpec& spec);

// The whole help of efin, made from the commands' declarations.
std::string Help(const std::vector<const CommandSpec*>& commands);

// Says on standard error, once per run, that the authority no longer accepts files of
// `version` (a superseded layout), as the editors say when it is chosen.
void SayRetiredOnce(const std::string& version);

}  // namespace efin::tools
