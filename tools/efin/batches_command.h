#pragma once

// efin lote: signed event files packed into the authority's batch files (envioLoteEventos
// v1_2_0 or envioLoteEventosAssincrono v1_0_0), each event whole and as signed, a semester in
// the order the authority processes it; and the events taken back out of a batch.

#include "command_line.h"

#include <libxml/tree.h>

#include <string>
#include <string_view>

namespace efin::tools {

extern const CommandSpec kBatchCommand;
int RunBatchCommand(int argc, char** argv);


}  // namespace efin::tools
