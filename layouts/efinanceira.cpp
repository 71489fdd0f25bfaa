/*
 * Checks an event id's length first, then its XML form.
 */
#include "efinanceira.h"

namespace efin::layouts {

bool IsEventId(std::string_view id) {
  return id.size() >= 13 && id.size() <= 20 && core::IsXmlId(id);
}

}  // namespace efin::layouts
