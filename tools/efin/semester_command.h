#pragma once

#include "command_line.h"

namespace efin::tools {

extern const CommandSpec kSemesterCommand;

// `efin conferir (PASTA | ARQUIVO...)`: the semester checked as a whole; returns the exit code.
int RunSemester(int argc, char** argv);

}  // namespace efin::tools
