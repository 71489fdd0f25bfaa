#include "record_command.h"

#include "editions.h"
#include "efinanceira.h"
#include "json_text.h"
#include "printable.h"
#include "xml_node.h"

#include <cstdio>
#include <string>

namespace efin::tools {
namespace {

// A record mirrors the edition's tree from the event element down: element names as keys, a
// group as an object, a repeated element as an array, values as strings; the event's id under
// "id". The signature is not part of it.

// A JSON object written member by member.
class ObjectText {
 public:
  void Add(const std::string& key, const std::string& value) {
    text_ += (text_.size() > 1 ? "," : "") + JsonString(key) + ":" + value;
  }
  std::string Done() { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

// Every element of `rule`'s children, empty, each repeated one as an array of one item.
std::string EmptyObject(const core::LayoutRule& rule, bool withId) {
  ObjectText out;
  if (withId) out.Add("id", "\"\"");
  for (const core::LayoutRule& c : rule.children) {
    if (c.signature) continue;
    const std::string value = c.type == core::ValueType::kGroup ? EmptyObject(c, false) : "\"\"";
    out.Add(c.name, c.Repeats() ? "[" + value + "]" : value);
  }
  return out.Done();
}

// The CSV columns of the same record: each value's path, "[1]" after a repeated element.
void Columns(const core::LayoutRule& rule, const std::string& prefix, std::string& out) {
  for (const core::LayoutRule& c : rule.children) {
    if (c.signature) continue;
    const std::string path = prefix + c.name + (c.Repeats() ? "[1]" : "");
    if (c.type == core::ValueType::kGroup)
      Columns(c, path + "/", out);
    else
      out += "," + path;
  }
}

std::string TextOf(xmlNodePtr e) {
  xmlChar* t = xmlNodeGetContent(e);
  std::string out = t != nullptr ? reinterpret_cast<const char*>(t) : "";
  xmlFree(t);
  return out;
}

// The elements of `e` as `rule` orders them; what the description does not know is left out.
std::string Object(xmlNodePtr e, const core::LayoutRule& rule, bool withId) {
  ObjectText out;
  if (withId) {
    xmlChar* id = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"));
    if (id != nullptr) out.Add("id", JsonString(reinterpret_cast<const char*>(id)));
    xmlFree(id);
  }
  for (const core::LayoutRule& c : rule.children) {
    if (c.signature) continue;
    std::vector<std::string> items;
    for (xmlNodePtr k = e->children; k != nullptr; k = k->next)
      if (k->type == XML_ELEMENT_NODE && core::NameIs(k->name, c.name))
        items.push_back(c.type == core::ValueType::kGroup ? Object(k, c, false)
                                                         : JsonString(TextOf(k)));
    if (items.empty()) continue;
    std::string value = c.Repeats() ? "[" : items.front();
    for (std::size_t i = 0; c.Repeats() && i < items.size(); ++i)
      value += (i == 0 ? "" : ",") + items[i];
    out.Add(c.name, c.Repeats() ? value + "]" : value);
  }
  return out.Done();
}

}  // namespace

const CommandSpec kModelCommand{
    "modelo",
    "EVENTO",
    "mostra um registro vazio do evento, com todos os elementos da edição (JSON; com --csv,\n"
    "o cabeçalho de colunas, uma por valor, com [1] depois de um elemento que se repete).\n",
    {{"leiaute", 0, "VERSAO", "a versão do leiaute (padrão: a em produção)"},
     {"csv", 0, nullptr, "o cabeçalho CSV em vez do objeto JSON"}}};

const CommandSpec kJsonCommand{
    "json",
    "ARQUIVO...",
    "mostra o evento de cada arquivo como um registro JSON, uma linha por arquivo: os nomes\n"
    "dos elementos como chaves, listas para os que se repetem, o id do evento em \"id\".\n",
    {}};

int RunModel(int argc, char** argv) {
  const auto parsed = Parse(kModelCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.size() != 1) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kModelCommand).c_str());
    return 2;
  }
  const std::string event = parsed->operands.front();
  const layouts::Edition* edition = parsed->Has("leiaute")
                                        ? layouts::FindEdition(event, parsed->Value("leiaute"))
                                        : layouts::UsualEdition(event);
  if (edition == nullptr) {
    std::fprintf(stderr, "efin modelo: o evento '%s'%s não é um que o programa conhece (veja efin leiautes)\n",
                 core::Printable(event).c_str(),
                 parsed->Has("leiaute")
                     ? (" na versão '" + core::Printable(parsed->Value("leiaute")) + "'").c_str()
                     : "");
    return 2;
  }
  const core::LayoutRule& root = layouts::Description(*edition);
  const core::LayoutRule& eventRule = root.children.front();
  if (parsed->Has("csv")) {
    std::string columns = "@id";
    Columns(eventRule, "", columns);
    std::printf("%s\n", columns.c_str());
  } else {
    std::printf("%s\n", EmptyObject(eventRule, eventRule.hasId).c_str());
  }
  return 0;
}

int RunJson(int argc, char** argv) {
  const auto parsed = Parse(kJsonCommand, argc, argv);
  if (!parsed) return 2;
  if (parsed->helpShown) return 0;
  if (parsed->operands.empty()) {
    std::fprintf(stderr, "Uso: efin %s\n", UsageLine(kJsonCommand).c_str());
    return 2;
  }
  int status = 0;
  for (const std::string& file : parsed->operands) {
    try {
      const auto doc = core::TXMLDocument::LoadFromFile(file);
      xmlNodePtr root = doc->RootElement();
      const std::string ns =
          root->ns != nullptr && root->ns->href != nullptr ? reinterpret_cast<const char*>(root->ns->href) : "";
      const layouts::Edition* edition = layouts::EditionOf(ns);
      if (edition == nullptr || !core::NameIs(root->name, core::kRootElement))
        throw Error("o documento não é de um evento e versão que o programa conhece ('" + ns + "')");
      const core::LayoutRule& eventRule = layouts::Description(*edition).children.front();
      xmlNodePtr event = xmlFirstElementChild(root);
      if (event == nullptr || !core::NameIs(event->name, eventRule.name))
        throw Error("o primeiro elemento de eFinanceira não é o evento " + eventRule.name);
      std::printf("%s\n", Object(event, eventRule, true).c_str());
    } catch (const Error& e) {
      std::fprintf(stderr, "%s: erro: %s\n", core::Printable(file).c_str(),
                   core::Printable(e.what()).c_str());
      status = 2;
    }
  }
  return status;
}

}  // namespace efin::tools
