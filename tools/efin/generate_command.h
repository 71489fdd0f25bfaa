#pragma once

#include "command_line.h"

namespace efin::tools {

extern const CommandSpec kGenerateCommand;

// `efin gerar --evento EVENTO [--leiaute VERSAO] [--saida PASTA] [--pular-existentes] DADOS`:
// one event file per record of DADOS (JSON Lines); returns the exit code.
int RunGenerate(int argc, char** argv);

}  // namespace efin::tools
