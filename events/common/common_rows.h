#pragma once

// Rows that several forms share: the id strip, the event header and the declarant.

#include "common_groups.h"
#include "event_form.h"

#include <type_traits>
#include <utility>
#include <vector>

namespace efin::events {

// The tables every form has (the id strip, ideEvento, ideDeclarante), by their designer names.
constexpr const char* kIdStrip = "ValueListEditor76";
constexpr const char* kIdeEvento = "ValueListEditor3";
constexpr const char* kIdeDeclarante = "ValueListEditor5";

template <class Root>
using EventOf = typename Root::EventClass;
template <class Root>
using DeclaranteOf =
    std::remove_reference_t<decltype(std::declval<EventOf<Root>&>().IdeDeclarante())>;

template <class Root>
EventOf<Root>& Evento(Root& root) {
  return root.EventElement();
}
template <class Root>
TXMLIdeEvento& IdeEventoOf(Root& root) {
  return root.EventElement().IdeEvento();
}
template <class Root>
DeclaranteOf<Root>& IdeDeclaranteOf(Root& root) {
  return root.EventElement().IdeDeclarante();
}

// "Id", the five rows of "IdeEvento" and "CnpjDeclarante". The forms differ only in the kind
// letter of the three numeric header rows. The id keeps letters and room for an `xs:ID` of up to
// 20 characters ("ID" and 18 digits), which the layout requires.
template <class Root>
std::vector<FormRow> HeaderRows(char numberKind) {
  using Event = EventOf<Root>;
  using Declarante = DeclaranteOf<Root>;
  using Ide = TXMLIdeEvento;
  auto* evento = &Evento<Root>;
  auto* ide = &IdeEventoOf<Root>;
  auto* decl = &IdeDeclaranteOf<Root>;
  return {
      Field<Root>(kIdStrip, "Id", 'C', 20, evento, &Event::SetId, AsText, &Event::Id),
      Field<Root>(kIdeEvento, "IndRetificacao", numberKind, 60, ide, &Ide::SetIndRetificacao,
                  AsInteger, &Ide::IndRetificacao),
      Field<Root>(kIdeEvento, "NrRecibo", 'C', 60, ide, &Ide::SetNrRecibo, AsText, &Ide::NrRecibo),
      Field<Root>(kIdeEvento, "TpAmb", numberKind, 60, ide, &Ide::SetTpAmb, AsInteger, &Ide::TpAmb),
      Field<Root>(kIdeEvento, "AplicEmi", numberKind, 60, ide, &Ide::SetAplicEmi, AsInteger,
                  &Ide::AplicEmi),
      Field<Root>(kIdeEvento, "VerAplic", 'C', 60, ide, &Ide::SetVerAplic, AsText, &Ide::VerAplic),
      Field<Root>(kIdeDeclarante, "CnpjDeclarante", 'j', 54, decl, &Declarante::SetCnpjDeclarante,
                  AsText, &Declarante::CnpjDeclarante),
  };
}

// The strip above the pages, alike in every form: the event's id.
inline TableSpec IdStrip() {
  return {kIdStrip, {{"Id", "3"}}, 43, 160};
}

// The tables of the "IdeEvento" and "IdeDeclarante" pages, alike in every form.
inline std::vector<PageSpec> HeaderPages(std::string nrRecibo = "123456") {
  return {
      {"IdeEvento",
       {{kIdeEvento,
         {{"IndRetificacao", "1"},
          {"NrRecibo", std::move(nrRecibo)},
          {"TpAmb", "2"},
          {"AplicEmi", "2"},
          {"VerAplic", "00000000000000000001"}}}},
       {}},
      {"IdeDeclarante", {{kIdeDeclarante, {{"CnpjDeclarante", "58907725000299"}}}}, {}},
  };
}

// A page with one table (`height` 0: it fills its place), and pages below it.
inline PageSpec Page(std::string caption, std::string table, std::vector<TFieldTable::Row> rows,
                     int height = 0) {
  return {std::move(caption), {{std::move(table), std::move(rows), height}}, {}};
}
inline PageSpec Page(std::string caption, std::string table, std::vector<TFieldTable::Row> rows,
                     int height, PageControlSpec inner) {
  return {std::move(caption), {{std::move(table), std::move(rows), height}}, {std::move(inner)}};
}
// A page with pages only.
inline PageSpec Page(std::string caption, PageControlSpec inner) {
  return {std::move(caption), {}, {std::move(inner)}};
}
// A page that edits one item of a list at a time.
inline PageSpec Listed(PageSpec page) {
  page.list = true;
  return page;
}

template <class A, class B>
std::vector<A> Concat(std::vector<A> a, B&& b) {
  for (auto& x : b) a.push_back(std::move(x));
  return a;
}

}  // namespace efin::events
