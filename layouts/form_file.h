#pragma once

// An edition's form file (layouts/<evento>/<evento>-<versão>.form): what its window needs beyond
// its description. Its grammar is below.

#include "editions.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace efin::layouts {

// What an edition's form file says beyond its description: the value each row starts with
// (`path = value`), and elements of the earlier editions that this one keeps elsewhere
// (`old path -> new path`, matched anywhere as whole segments). Where an edition keeps the
// window an earlier program gave it, it also names its parts (otherwise made from the paths):
//   page PATH Caption             the caption of the page of a group, list or alternative
//   table PATH Name [height [key width]]   the table of that page
//   tabs PATH Name                the page control below that page
//   key PATH Key                  the key of a value's row
//   kind PATH letter [length]     how a value's row is cleaned (see the cleaning), and to
//                                 how many characters when the form file says
//   number PATH u32|u8|u8/64|i64/32   (original rows) the value is a number of that type,
//                                 parsed from 32 bits (64 with "/64") and wrapped into it, as
//                                 the first program's typed rows did; other rows write text
//   rows original LENGTH          the rows clean as the first program's did: each with its
//                                 `kind` (C unless said) and length (LENGTH unless said), not
//                                 from the description, and "1.Novo" writes the groups exactly
//                                 as the rows make them (none left out, none added)
//   front PATH                    that page is the one in front of its page control at start
//   position PATH n               that page is the n-th (from 0) of its page control
//   inline PATH                   a group without values of its own has no page: its pages
//                                 stand in its parent's page control
//   skip PATH                     the element has no row nor page (the window never had one)
//   open carregar                 "Abrir" only shows a file, "Carregar" reads it into the tables
//   profile PATH name             the row is part of the declarant's identification the editors
//                                 save under `name` and offer in every editor (the declarant's
//                                 CNPJ, ideDeclarante/cnpjDeclarante, is in every event)
struct Overlay {
  std::vector<std::pair<std::string, std::string>> defaults;
  std::vector<std::pair<std::string, std::string>> moves;
  std::map<std::string, std::string, std::less<>> pages, tabs, keys;
  std::set<std::string, std::less<>> fronts, inlined, skipped;
  std::map<std::string, int, std::less<>> positions;
  struct Table {
    std::string name;
    int height = -1;    // -1: room for its rows
    int keyWidth = -1;  // -1: the usual width
  };
  std::map<std::string, Table, std::less<>> tables;
  std::map<std::string, char, std::less<>> kinds;
  std::map<std::string, int, std::less<>> lengths;
  std::map<std::string, std::string, std::less<>> numbers;
  std::vector<std::pair<std::string, std::string>> profile;  // path, name
  int originalLength = 0;  // > 0: `rows original`
  bool carregar = false;
};
// Throws std::logic_error for a line it cannot read.
Overlay ParseOverlay(std::string_view text);
// How the value at `path` is cleaned under `rows original`: its kind letter (C unless said) and
// its length (the overlay's unless said). Only for an overlay with `originalLength` > 0.
std::pair<char, int> OriginalCleaning(const Overlay& overlay, std::string_view path);
// The edition's, parsed once.
const Overlay& OverlayOf(const Edition& edition);

}  // namespace efin::layouts
