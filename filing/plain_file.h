#pragma once

// Files read whole from outside: only a plain file, checked on the descriptor it is read through
// (a pipe or a device would give bytes without end, or block), never larger than a limit.

#include "result.h"

#include <cstddef>
#include <fstream>
#include <string>

namespace efin::filing {

// Opens `path` into `in` when it is a plain file; false, `in` left closed, otherwise.
bool OpenPlainFile(const std::string& path, std::ifstream& in);

// The bytes of the plain file `name` in the folder open as `folder` (AT_FDCWD: the current one),
// a link at the name followed only when `followLink`; or what kept them from being read (not a
// plain file, more than `maxBytes`, a read that failed).
Result<std::string> ReadPlainFile(int folder, const std::string& name, std::size_t maxBytes,
                                  bool followLink = true);

// Writes all of `text` to `fd`: 0, or -1 with errno set (a writer for core::FileTarget).
int WriteAll(int fd, const std::string& text);

}  // namespace efin::filing
