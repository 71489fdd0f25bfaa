#pragma once

// The registry of editions: every layout version of every event this program knows, with its
// description and its state at the authority. Everything that asks which edition a document is
// (validation, the forms' "Abrir", signing, efin) asks here.

#include "layout.h"

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace efin::layouts {

// Where an edition stands at the authority. (The odd names are the build's data words.)
enum class EditionState { k_substituido, k_producao, k_proxima };

// Where an event goes in a semester, in the order the authority processes one: the
// declarant's registration, the other registrations, the opening, the movement (month by
// month), the closing, events of no semester, exclusions. (The odd names are the build's data
// words.)
enum class SemesterPlace {
  k_declarante,
  k_cadastro,
  k_abertura,
  k_movimento,
  k_fechamento,
  k_avulso,
  k_exclusao,
  k_exclusaototal,
};

struct Edition {
  std::string_view event;    // the event element, "evtMovOpFin"
  std::string_view version;  // "v1_2_1"
  std::string_view editor;   // the program that edits it, "movement-editor"
  std::string_view fileSuffix;  // after the id in its files' names, "-EvMovOpFin.xml"
  EditionState state;
  SemesterPlace place;
  // The paths (below the event element) of the values that say its period, joined by '+';
  // "" for an event of no period.
  std::string_view period;
  std::string_view description;  // the text of its .layout file
  std::string_view form;  // the text of its .form file (see carry.h), "" when it has none
  std::string Namespace() const;
};

// Every edition, events in the order of a semester, versions oldest first.
const std::vector<Edition>& Editions();

// The edition whose namespace is `ns`; null when it is none this program knows.
const Edition* EditionOf(std::string_view ns);
// The edition of a document: the one its root's namespace names; null when none.
const Edition* EditionOfDocument(xmlDocPtr doc);
// The event element's name a document is of ("" when its root names no event version we know),
// and the layout version its namespace names ("v1_2_1").
std::string EventOf(xmlDocPtr doc);
std::string VersionOf(xmlDocPtr doc);
// The edition of `event` at `version`; null when there is none.
const Edition* FindEdition(std::string_view event, std::string_view version);
// The edition of `event` used when none is named: the one in production, or, for an event
// with none there yet, its newest; null when the event is none this program knows.
const Edition* UsualEdition(std::string_view event);
// Its description, parsed once on first use (the rule of its documents' `eFinanceira`).
const core::LayoutRule& Description(const Edition& edition);

// The period of `event` (the event element of a document of `edition`): its period's values
// joined by '/' ("202601", "2026-01-01/2026-06-30", "2026/1"); "" for an event of no period.
std::string PeriodOf(const Edition& edition, xmlNodePtr event);
// The semester a period falls in, "2026-1" or "2026-2"; "" when it says none.
std::string SemesterOfPeriod(std::string_view period);

// The authority's envelopes around events: the batches a filer sends and the returns that come
// back, described in the events' grammar (layouts/lotes/); no editor edits them. (The odd names
// are the build's data words.)
enum class EnvelopeRole { k_lote, k_retorno };
struct Envelope {
  std::string_view name;     // of its namespace and its schema, "envioLoteEventosAssincrono"
  std::string_view version;  // "v1_0_0"
  EnvelopeRole role;
  std::string_view description;  // the text of its .layout file
  std::string Namespace() const;
};
const std::vector<Envelope>& Envelopes();
// The envelope `name` at `version`; null when there is none.
const Envelope* FindEnvelope(std::string_view name, std::string_view version);
// Its description, parsed once on first use (the rule of its documents' `eFinanceira`).
const core::LayoutRule& Description(const Envelope& envelope);

// The namespace of `event` at `version`: "http://www.eFinanceira.gov.br/schemas/<event>/<version>".
std::string NamespaceOf(std::string_view event, std::string_view version);
// The event and version a namespace of that form names, known or not; nothing for another form.
struct NamedEdition {
  std::string event, version;
};
std::optional<NamedEdition> ParseNamespace(std::string_view ns);

// What `code` of the element at `path` ("evtMovOpFin/ideDeclarado/inDeclaracaoPropriaCRS")
// means, from the table of meanings (layouts/codes.txt); "" when it gives none.
std::string CodeMeaning(std::string_view path, std::string_view code);
// That table's text.
std::string_view CodeMeaningsText();

// "em produção", "substituído", "próxima".
std::string_view StateText(EditionState state);

}  // namespace efin::layouts
