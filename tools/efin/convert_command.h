#pragma once

#include "command_line.h"

namespace efin::tools {

extern const CommandSpec kConvertCommand;

// `efin converter --leiaute VERSAO ARQUIVO...`: each file written again in another edition of
// its event, beside it.
int RunConvert(int argc, char** argv);

}  // namespace efin::tools
