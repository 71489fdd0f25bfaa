#pragma once

#include "command_line.h"

#include <string>

namespace efin::tools {

extern const CommandSpec kSignCommand;
// The options of every command that opens a certificate: its password, never on the command line.
extern const OptionSpec kPasswordFileOption, kPasswordEnvOption;
extern const CommandSpec kVerifyCommand;

// `efin sign --cert FILE.pfx [--password-file F | --password-env NAME] (-o OUT IN | --in-place
// IN...)`
int RunSign(int argc, char** argv);
// `efin verify FILE...`
int RunVerify(int argc, char** argv);

// The certificate's password from `file` (its first line; a small plain file only), from the
// environment variable `env`, or typed on a terminal without echo; false when none can be had.
bool ReadPassword(const std::string& file, const std::string& env, std::string& password);

}  // namespace efin::tools
