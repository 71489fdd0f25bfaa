#pragma once

// An editor whose editions all come from their descriptions and form files (layouts/<event>):
// only its window's captions are its own.

#include "common_rows.h"
#include "described_form.h"

#include <memory>
#include <string>
#include <vector>

namespace efin::events {

struct DescribedEditor {
  std::string event;    // "evtExclusao"
  std::string version;  // the edition the editor starts with
  std::string nome;     // "Exclusao": "Evento Exclusao" in the log and the captions
  // Where a window's captions were not made alike: the name in its event tab's caption (the
  // log's when empty) and its title.
  std::string tabNome = {};
  std::string title = " Demo do e-Financeiro - editor de arquivos e-Financeira";

  // What the window shows whatever the edition.
  FormSpec Window() const {
    return {title,
            "Evento " + (tabNome.empty() ? nome : tabNome) + " do lote do e-Financeiro (" + event +
                ")",
            "Evento " + nome,
            std::string(KnownEdition(event, version).fileSuffix),
            IdStrip(),
            {}};
  }
  FormSpec Spec() const { return DescribedEdition(KnownEdition(event, version), Window()).spec(); }
  std::unique_ptr<EventForm> Form() const {
    return DescribedForm(KnownEdition(event, version), Window());
  }
  // Every edition of its event the registry knows, oldest first (the one it starts with is the
  // oldest).
  std::vector<LayoutEdition> Editions() const {
    return EveryEdition({DescribedEdition(KnownEdition(event, version), Window())});
  }
};

}  // namespace efin::events
