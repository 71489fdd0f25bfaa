#pragma once

// efin lote: signed event files packed into the authority's batch files (envioLoteEventos
// v1_2_0 or envioLoteEventosAssincrono v1_0_0), each event whole and as signed, a semester in
// the order the authority processes it; and the events taken back out of a batch.

#include "command_line.h"

#include <string>
#include <string_view>

namespace efin::tools {

extern const CommandSpec kBatchCommand;
int RunBatchCommand(int argc, char** argv);

// Where an event goes in a semester: registrations, opening, movement (then by month), closing,
// exclusions last.
int ProcessingRank(std::string_view event);

}  // namespace efin::tools
