#pragma once

// The certificate's password, for every command that opens a certificate: from a file, an
// environment variable, or typed on a terminal without echo; never on the command line.

#include "command_line.h"

#include "signing.h"

#include <memory>
#include <string>
#include <vector>

namespace efin::tools {

extern const OptionSpec kPasswordFileOption, kPasswordEnvOption;

// The certificate's password from `file` (its first line; a small plain file only), from the
// environment variable `env`, or typed on a terminal without echo; false when none can be had.
bool ReadPassword(const std::string& file, const std::string& env, std::string& password);

// The certificate `cert` opened once with its password (read as above, then wiped), and one
// copy of its key per worker, into `signers`. 0, or the exit status having said why (as
// "efin COMMAND: ...").
int OpenSigners(const char* command, const std::string& cert, const std::string& passwordFile,
                const std::string& passwordEnv, int workers,
                std::vector<std::unique_ptr<signing::Signer>>& signers);

}  // namespace efin::tools
