#pragma once

// The files of a semester as a person names them: event files, and folders walked for the
// .xml files below them (a semester kept in a folder per month).

#include <string>
#include <utility>
#include <vector>

namespace efin::filing {

// What the operands hold: the event files, and every other entry with why it is left out (a
// semester where a file is silently left out is not a checked one). Links are followed only to
// a plain file; folders are walked, links to folders are not. A file named on its own is taken
// as it is.
struct Listing {
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> notChecked;  // path, why
};
Listing FilesOf(const std::vector<std::string>& operands);

}  // namespace efin::filing
