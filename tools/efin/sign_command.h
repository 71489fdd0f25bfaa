#pragma once

#include "command_line.h"

#include <string>

namespace efin::tools {

extern const CommandSpec kSignCommand;
extern const CommandSpec kVerifyCommand;

// `efin sign --cert FILE.pfx [--password-file F | --password-env NAME] (-o OUT IN | --in-place
// IN...)`
int RunSign(int argc, char** argv);
// `efin verify FILE...`
int RunVerify(int argc, char** argv);

}  // namespace efin::tools
