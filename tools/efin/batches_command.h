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

// Whether `doc` is a batch file of one of the authority's batch layouts.
bool IsBatch(xmlDocPtr doc);
// efin verify of a batch: each event's signature verified where it stands in the batch (as the
// authority checks it), and its `evento/@id` the event's; one line per event. Sets `failed` when
// any does not verify.
std::string VerifyBatch(xmlDocPtr doc, const std::string& file, bool& failed);

}  // namespace efin::tools
