#pragma once

// Rows of an event version: each writes and reads its element by path
// below the event element ("ideEvento/tpAmb"; each repeated group on the way takes the next item
// index), elements made in the order the version's description gives. Every path is checked
// against the description when the row is made, so a misspelt one stops the program at start.

#include "event_form.h"
#include "layout.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace efin {

// How a value of the editions beyond v1_0_1 is cleaned, from what its element holds: identifiers,
// postal codes, countries and amounts by their own kinds; a code, a date, a number or a value of
// a fixed form is never cut (one too long stays, for "Validar" to name); free text as `kind`
// and `maxLength` say.
CleaningRule CleaningOf(const core::LayoutRule& rule, char kind, int maxLength);
// The most characters the description lets a value have (its maxLength, length or totalDigits,
// 10 for a date); -1 when it says nothing.
int DescribedMaxLength(const core::LayoutRule& rule);

class PathRows {
 public:
  // `root`: the description of the version's documents (the rule of `eFinanceira`), which
  // outlives the rows; `event`: the event element; `ns`: the version's namespace.
  PathRows(const core::LayoutRule& root, std::string event, std::string ns);

  // The engine's binding for these rows.
  EventBinding Binding() const;

  // The event's `id` attribute.
  FormRow Id(std::string_view table, std::string_view key, char kind, int maxLength) const;
  // A value element: numbers are parsed as the typed rows parse them and written in decimal,
  // other values written as they are. Throws std::logic_error when the path names no value
  // element of the description.
  FormRow Field(std::string_view table, std::string_view key, char kind, int maxLength,
                const std::string& path) const;
  // A row of the first program's editions: cleaned as `kind` and `maxLength` say, whatever the
  // description; a number typed as its rows were (see `number` in layouts/carry.h: "u32", "u8",
  // "u8/64", "i64/32"; empty for text), its groups made before the value is converted.
  FormRow Original(std::string_view table, std::string_view key, char kind, int maxLength,
                   const std::string& path, const std::string& number) const;
  // The same, cut to the length the description allows (its maxLength, length or totalDigits).
  FormRow Field(std::string_view table, std::string_view key, char kind,
                const std::string& path) const;
  // A repeated group; `rows` are each item's.
  FormRow List(std::string_view control, std::string_view caption, const std::string& path,
               std::vector<FormRow> rows) const;
  // A repeated value: its page holds one row, and an item is written only when that row holds
  // a value.
  FormRow TextList(std::string_view control, std::string_view caption, const std::string& path,
                   std::string_view table, std::string_view key, char kind, int maxLength) const;
  FormRow TextList(std::string_view control, std::string_view caption, const std::string& path,
                   std::string_view table, std::string_view key, char kind) const;

 private:
  const core::LayoutRule& Rule(const std::string& path) const;
  int MaxLength(const std::string& path) const;
  std::string Full(const std::string& path) const { return event_ + "/" + path; }
  const core::LayoutRule* root_;
  std::string event_, ns_;
};

}  // namespace efin
