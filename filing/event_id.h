#pragma once

// The one maker of event ids: the editors' "Gerar Id", efin retificar and excluir, and efin
// gerar for a record without an id all come here. An id is "ID" and 18 digits (the 20 characters
// the layout's xs:ID allows).

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace efin::filing {

// A new id at the moment `now`: "ID", the local time to the second and four random digits,
// drawn again while `taken` says an id is in use (in a ledger, at a file name, the last one
// given).
std::string NewEventId(std::time_t now, const std::function<bool(const std::string&)>& taken = {});

// The id of a document drawn from its digest (SHA-256, in hex): the same document gives the
// same id in every run, another document another id (18 digits of the digest after "ID").
std::string EventIdFromDigest(std::string_view sha256Hex);

}  // namespace efin::filing
