#pragma once

// The semester's closing made from what its files and ledger say (ClosingPlan): the period and
// the declarant's identification of its opening, the counts or indicators of its edition; the
// filer completes it in closing-editor.

#include "semester_view.h"
#include "xml_node.h"

#include <memory>
#include <string>
#include <vector>

namespace efin::filing {

struct MadeClosing {
  std::unique_ptr<core::TXMLDocument> doc;
  std::string name;                 // its file's name: its id and the event's suffix
  std::vector<std::string> errors;  // what its validation says is still missing
  std::string why;                  // why none could be made
};
MadeClosing MakeClosing(const Semester& semester);

}  // namespace efin::filing
