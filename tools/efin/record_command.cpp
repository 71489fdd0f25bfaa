#include "record_command.h"

#include "document_values.h"
#include "editions.h"
#include "efinanceira.h"
#include "json_text.h"
#include "printable.h"
#include "xml_node.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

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

// The event as a record, from the one reader of documents: the elements as the description
// orders them, a repeated one's items as an array; what the description does not know is left
// out.
class RecordOfValues : public layouts::ValueVisitor {
 public:
  explicit RecordOfValues(const std::string& id) {
    open_.push_back({});
    if (!id.empty()) open_.back().object.Add("id", id);
  }
  void Value(const layouts::ValuePlace& at, std::string text) override {
    Put(at, JsonString(text));
  }
  void Enter(const layouts::ValuePlace&) override { open_.push_back({}); }
  void Leave(const layouts::ValuePlace& at) override {
    std::string object = open_.back().object.Done();
    open_.pop_back();
    Put(at, object);
  }
  std::string Done() { return open_.front().object.Done(); }

 private:
  struct Open {
    ObjectText object;
    std::string list;  // the items of a repeated element so far
  };
  void Put(const layouts::ValuePlace& at, const std::string& value) {
    Open& o = open_.back();
    if (at.count == 0) return o.object.Add(at.rule.name, value);
    o.list += (at.item == 1 ? "[" : ",") + value;
    if (at.item == at.count) o.object.Add(at.rule.name, std::exchange(o.list, std::string()) + "]");
  }
  std::vector<Open> open_;
};

std::string Object(xmlNodePtr e, const core::LayoutRule& rule) {
  std::string id;
  if (xmlChar* attribute = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"))) {
    id = JsonString(reinterpret_cast<const char*>(attribute));
    xmlFree(attribute);
  }
  RecordOfValues record(id);
  layouts::WalkValues(e, rule, record);
  return record.Done();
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
      if (edition == nullptr || !core::NameIs(root->name, layouts::kRootElement))
        throw Error("o documento não é de um evento e versão que o programa conhece ('" + ns + "')");
      const core::LayoutRule& eventRule = layouts::Description(*edition).children.front();
      xmlNodePtr event = xmlFirstElementChild(root);
      if (event == nullptr || !core::NameIs(event->name, eventRule.name))
        throw Error("o primeiro elemento de eFinanceira não é o evento " + eventRule.name);
      std::printf("%s\n", Object(event, eventRule).c_str());
    } catch (const Error& e) {
      SayFileError(file, e.what());
      status = 2;
    }
  }
  return status;
}

}  // namespace efin::tools
