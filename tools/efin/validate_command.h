#pragma once

namespace efin::tools {

// `efin validate [--schemas DIR] [--json] FILE...`; returns the exit code.
int RunValidate(int argc, char** argv);

}  // namespace efin::tools
