#pragma once

// The certificate's password, for every command that opens a certificate: from a file, an
// environment variable, or typed on a terminal without echo; never on the command line.

#include "command_line.h"

#include <string>

namespace efin::tools {

extern const OptionSpec kPasswordFileOption, kPasswordEnvOption;

// The certificate's password from `file` (its first line; a small plain file only), from the
// environment variable `env`, or typed on a terminal without echo; false when none can be had.
bool ReadPassword(const std::string& file, const std::string& env, std::string& password);

}  // namespace efin::tools
