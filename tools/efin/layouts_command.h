#pragma once

#include "command_line.h"

#include <string>

namespace efin::tools {

extern const CommandSpec kLayoutsCommand;

// `efin leiautes`: the editions this program knows; returns the exit code.
int RunLayouts(int argc, char** argv);

// "efin 1.0 (leiautes e-Financeira v1_0_1, v1_2_0, ...)", from the registry of editions.
std::string VersionLine();

}  // namespace efin::tools
