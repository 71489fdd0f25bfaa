#pragma once

// What comes back from the authority, and what needs it: efin recibos reads its return files
// into the semester's ledger; efin retificar and efin excluir write the rectification and the
// exclusion of an accepted event with the receipt the ledger holds.

#include "command_line.h"

namespace efin::tools {

extern const CommandSpec kReceiptsCommand, kRectifyCommand, kExcludeCommand;
int RunReceipts(int argc, char** argv);
int RunRectify(int argc, char** argv);
int RunExclude(int argc, char** argv);

}  // namespace efin::tools
