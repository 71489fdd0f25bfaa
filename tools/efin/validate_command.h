#pragma once

#include "command_line.h"

namespace efin::tools {

extern const CommandSpec kValidateCommand;

// `efin validate [--schemas DIR] [--json] FILE...`; returns the exit code.
int RunValidate(int argc, char** argv);

}  // namespace efin::tools
