#pragma once

#include "command_line.h"

namespace efin::tools {

extern const CommandSpec kModelCommand, kJsonCommand;

// `efin modelo EVENTO [--leiaute VERSAO] [--csv]`: an empty record of the edition.
int RunModel(int argc, char** argv);
// `efin json ARQUIVO...`: each event as a record, one JSON object per line.
int RunJson(int argc, char** argv);

}  // namespace efin::tools
