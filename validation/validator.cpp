#include "validator.h"
#include "schema_package.h"

#include "xml_chars.h"

#include "checks.h"
#include "facet_checks.h"
#include "efinanceira.h"
#include "layout.h"
#include "editions.h"
#include "layout_rules.h"
#include "plain_words.h"

#include <libxml/parser.h>
#include <libxml/xmlregexp.h>


#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace efin::validation {
namespace {

using namespace detail;

constexpr std::string_view kSignatureNs = core::kSignatureNamespace;

using core::xmlchars::C;
const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

// ---- the rules ----

using core::ValueType;
using Rule = core::LayoutRule;

struct EventRules {
  std::string event, version, ns;
  const Rule& root;
};

// An edition's rules, made the first time a document of it is checked: a run over one event's
// files never parses the other editions' descriptions.
const EventRules& RulesOf(const layouts::Edition& e) {
  struct Slot {
    std::once_flag once;
    std::optional<EventRules> rules;
  };
  static std::vector<Slot> slots(layouts::Editions().size());
  Slot& slot = slots[static_cast<std::size_t>(&e - layouts::Editions().data())];
  std::call_once(slot.once, [&] {
    slot.rules.emplace(EventRules{std::string(e.event), std::string(e.version), e.Namespace(),
                                  layouts::Description(e)});
  });
  return *slot.rules;
}

// ---- the checks a schema cannot express ----
// What a value must be beyond its facets is its kind's (core::ValueKind), said in the
// description; the rules here never look at an element's name.

// Whether the finding path `path` ("eFinanceira/evtX/a[2]/b") matches `pattern`, read from the
// end, item indices left out; no copy is made, as it runs for every value.
bool PathMatches(std::string_view pattern, std::string_view path) {
  const bool anyAbove = pattern.substr(0, 3) == "**/";
  if (anyAbove) pattern.remove_prefix(3);
  std::size_t p = pattern.size(), q = path.size();
  while (p > 0) {
    if (q > 0 && path[q - 1] == ']') {
      while (q > 0 && path[q - 1] != '[') --q;
      if (q > 0) --q;
      continue;
    }
    if (q == 0 || path[q - 1] != pattern[p - 1]) return false;
    --p;
    --q;
  }
  // The pattern is used up: what is left of the path must be a whole number of elements above.
  if (q == 0) return false;  // the path is at least the root and the pattern
  if (path[q - 1] != '/') return false;
  return anyAbove || path.substr(0, q - 1).find('/') == std::string_view::npos;
}

// ---- the engine ----

class Checker {
 public:
  Checker(const EventRules& rules, std::vector<Finding>& out) : rules_(rules), out_(out) {}

  void Root(xmlNodePtr root) {
    path_ = C(root->name);
    Element(root, rules_.root, path_);
  }

 private:
  void Add(Severity severity, xmlNodePtr node, const std::string& path, std::string message,
           std::string attribute = {}) {
    Finding f;
    f.severity = severity;
    f.path = path;
    f.line = node != nullptr ? static_cast<int>(xmlGetLineNo(node)) : 0;
    if (f.line < 0) f.line = 0;
    f.message = std::move(message);
    f.node = node;
    f.attribute = std::move(attribute);
    out_.push_back(std::move(f));
  }

  bool InNamespace(xmlNodePtr e, std::string_view ns) {
    return e->ns != nullptr && e->ns->href != nullptr && ns == C(e->ns->href);
  }

  // Text of a value element, or nullopt (reported) when it holds elements.
  bool TextOf(xmlNodePtr e, const std::string& path, std::string& text) {
    text.clear();
    for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) {
        Add(Severity::kError, e, path,
            std::string(C(e->name)) + " deve conter só texto; encontrado o elemento " + C(c->name));
        return false;
      }
      if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
        text += C(c->content);
      if (c->type == XML_ENTITY_REF_NODE) {
        Add(Severity::kError, e, path,
            std::string(C(e->name)) + " usa uma entidade que o leiaute não admite");
        return false;
      }
    }
    return true;
  }

  void Element(xmlNodePtr e, const Rule& rule, const std::string& path) {
    open_.push_back(&rule);
    struct Close {
      std::vector<const Rule*>& open;
      ~Close() { open.pop_back(); }
    } close{open_};
    Attributes(e, rule, path);
    if (rule.hasId) Id(e, rule, path);
    if (rule.type != ValueType::kGroup) {
      std::string text;
      if (!TextOf(e, path, text)) return;
      const std::string problem = ValueProblem(rule, text);
      if (!problem.empty()) Add(Severity::kError, e, path, problem);
      Extra(e, rule, text, path);
      return;
    }
    Children(e, rule, path);
    for (const Rule& child : rule.children)
      if (!child.after.empty()) DateOrder(e, path, child.after.c_str(), child.name.c_str());
    if (PathMatches("**/ideEvento", path)) Receipt(e, path);
  }

  // A rectification (2 or 3) names the receipt of what it rectifies; an original (1) has none
  // to name, and one written there is not read.
  void Receipt(xmlNodePtr ideEvento, const std::string& path) {
    xmlNodePtr kind = nullptr, receipt = nullptr;
    for (xmlNodePtr c = ideEvento->children; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (std::string_view(C(c->name)) == "indRetificacao") kind = c;
      if (std::string_view(C(c->name)) == "nrRecibo") receipt = c;
    }
    if (kind == nullptr) return;
    // A type the edition does not admit is already its own error.
    for (const Finding& f : out_)
      if (f.node == kind) return;
    const std::string type(Collapsed(SiblingText(kind, "indRetificacao")));
    const bool hasReceipt = receipt != nullptr && !Collapsed(SiblingText(receipt, "nrRecibo")).empty();
    if ((type == "2" || type == "3") && !hasReceipt) {
      Add(Severity::kError, kind, path + "/nrRecibo",
          "nrRecibo é obrigatório numa retificação (indRetificacao " + type +
              "): informe o recibo do evento retificado");
      out_.back().missing = "nrRecibo";
    } else if (type == "1" && hasReceipt) {
      Add(Severity::kWarning, receipt, path + "/nrRecibo",
          "nrRecibo só é lido numa retificação (indRetificacao 2 ou 3); num evento original "
          "(indRetificacao 1) é ignorado");
    }
  }

  // The layout's only attribute is the event's `id`; the schema-instance attributes any
  // schema processor accepts are left alone.
  void Attributes(xmlNodePtr e, const Rule& rule, const std::string& path) {
    for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next) {
      const bool id = rule.hasId && a->ns == nullptr && xmlStrEqual(a->name, X("id"));
      const bool instance =
          a->ns != nullptr && a->ns->href != nullptr &&
          xmlStrEqual(a->ns->href, X("http://www.w3.org/2001/XMLSchema-instance"));
      if (id || instance) continue;
      const std::string name = a->ns != nullptr && a->ns->prefix != nullptr
                                   ? std::string(C(a->ns->prefix)) + ":" + C(a->name)
                                   : std::string(C(a->name));
      Add(Severity::kError, e, path + "/@" + name,
          "o atributo " + name + " não está previsto no leiaute em " + C(e->name), C(a->name));
    }
  }

  void Id(xmlNodePtr e, const Rule& rule, const std::string& path) {
    xmlChar* raw = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"));
    if (raw == nullptr) {
      Add(Severity::kError, e, path, "o atributo id é obrigatório", "id");
      return;
    }
    const std::string id = C(raw);
    xmlFree(raw);
    // An event's id has the length its layout gives; a batch's or a return's is any xs:ID.
    if (rule.idMinLength < 0 && rule.idMaxLength < 0) {
      if (!core::IsXmlId(id))
        Add(Severity::kError, e, path + "/@id",
            "id deve começar por letra ou '_' e ter só letras, dígitos, '.', '-' ou '_'; "
            "encontrado " + Quoted(id),
            "id");
      return;
    }
    if (!layouts::IsEventId(id))
      Add(Severity::kError, e, path + "/@id",
          "id deve ter de 13 a 20 caracteres, começar por letra (em geral \"ID\" e 18 dígitos) e "
          "ter só letras, dígitos, '.', '-' ou '_'; encontrado " +
              Quoted(id),
          "id");
  }

  void Children(xmlNodePtr e, const Rule& rule, const std::string& path) {
    std::vector<xmlNodePtr> children;
    for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
      if (c->type == XML_ELEMENT_NODE) {
        children.push_back(c);
      } else if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) &&
                 !Collapsed(C(c->content)).empty()) {
        Add(Severity::kError, e, path,
            std::string(C(e->name)) + " agrupa elementos e não pode conter texto");
      }
    }
    // Elements the layout does not know here, or in another namespace, are reported and set
    // aside, so the rest is matched in order.
    std::vector<xmlNodePtr> known;
    // An element of no name the layout gives here takes the place of its "(any element)".
    const Rule* any = nullptr;
    for (const Rule& r : rule.children)
      if (r.anyElement) any = &r;
    for (xmlNodePtr c : children) {
      const Rule* r = rule.Child(C(c->name));
      auto where = [&] { return path + "/" + C(c->name); };
      if (r == nullptr && any != nullptr) {
        known.push_back(c);
      } else if (r == nullptr) {
        Add(Severity::kError, c, where(),
            std::string(C(c->name)) + " não está previsto no leiaute dentro de " + rule.name);
      } else if (!InNamespace(c, r->signature ? kSignatureNs : std::string_view(rules_.ns))) {
        Add(Severity::kError, c, where(),
            std::string(C(c->name)) + " deve estar no namespace " +
                (r->signature ? std::string(kSignatureNs) : rules_.ns));
      } else {
        known.push_back(c);
      }
    }
    // Each element takes the place of its rule; going back to an earlier rule is out of
    // order, going past a rule's maximum is one too many. Missing ones are counted at the end.
    std::vector<int> counts(rule.children.size(), 0);
    std::map<int, std::size_t> chosen;  // choice -> the alternative that appeared first
    std::size_t current = 0;
    // Each child's path is the parent's, lengthened in place while the child is checked and
    // cut back after: a path made anew for every element cost more than the checks.
    const std::size_t mark = path_.size();
    struct CutBack {
      std::string& path;
      std::size_t mark;
      ~CutBack() { path.resize(mark); }
    };
    for (xmlNodePtr c : known) {
      const std::string_view name = C(c->name);
      std::size_t j = rule.IndexOf(name);
      if (j == rule.children.size()) j = static_cast<std::size_t>(any - rule.children.data());
      const Rule& r = rule.children[j];
      const CutBack cut{path_, mark};
      path_.append("/").append(name);
      const std::string& where = path_;
      if (r.choice != 0) {
        const auto [it, first] = chosen.emplace(r.choice, j);
        if (!first && it->second != j) {
          Add(Severity::kError, c, where,
              std::string(name) + " e " + rule.children[it->second].name + " são alternativas em " + rule.name +
                  ": só uma delas pode aparecer");
          continue;
        }
      }
      if (j < current) {
        Add(Severity::kError, c, where,
            std::string(name) + " está fora da ordem do leiaute em " + rule.name);
        continue;
      }
      current = j;
      if (r.max >= 0 && counts[j] >= r.max) {
        // Said once, at the first one too many, with how many there are in all: a batch of 242
        // events is one finding, not 192.
        if (counts[j]++ > r.max) continue;
        std::size_t all = 0;
        for (xmlNodePtr other : known)
          if (xmlStrEqual(other->name, c->name) && other->ns == c->ns) ++all;
        const std::string many =
            r.max == 1 ? "mais de uma vez" : "mais de " + std::to_string(r.max) + " vezes";
        Add(Severity::kError, c, where,
            std::string(name) + " aparece " + many + " em " + rule.name +
                (all > static_cast<std::size_t>(r.max) + 1
                     ? " (" + std::to_string(all) + " vezes, " +
                           std::to_string(all - static_cast<std::size_t>(r.max)) + " a mais)"
                     : ""));
        continue;
      }
      ++counts[j];
      if (r.max != 1) path_.append("[").append(std::to_string(counts[j])).append("]");
      if (!r.signature && !r.anyElement) Element(c, r, path_);
    }
    // A choice that must hold one alternative and holds none: said once, naming them all.
    for (const int choice : rule.requiredChoices) {
      if (chosen.count(choice) != 0) continue;
      std::string names;
      for (const Rule& r : rule.children)
        if (r.choice == choice) names += (names.empty() ? "" : " ou ") + r.name;
      Add(Severity::kError, e, path,
          rule.name + " deve conter uma das alternativas " + names + " e não contém nenhuma");
    }
    for (std::size_t j = 0; j < rule.children.size(); ++j) {
      const Rule& r = rule.children[j];
      if (counts[j] >= r.min) continue;
      if (r.choice != 0 && chosen.count(r.choice) != 0 && chosen[r.choice] != j) continue;
      if (r.choice != 0 && chosen.count(r.choice) == 0) {
        // No alternative: a required choice was said above, an optional one asks for nothing.
        const bool required = std::find(rule.requiredChoices.begin(), rule.requiredChoices.end(),
                                        r.choice) != rule.requiredChoices.end();
        if (required || r.min == 0) continue;
      }
      if (r.signature) {
        Add(Severity::kWarning, e, path + "/Signature", "Documento ainda não assinado");
        out_.back().kind = FindingKind::kUnsigned;
      } else {
        Add(Severity::kError, e, path,
            counts[j] == 0 ? r.name + " é obrigatório em " + rule.name + " e não foi encontrado"
                           : r.name + " deve aparecer ao menos " + std::to_string(r.min) +
                                 " vez(es) em " + rule.name);
        out_.back().missing = r.name;
      }
    }
  }

  // The checks a schema cannot express, on one value, as its kind asks.
  void Extra(xmlNodePtr e, const Rule& rule, const std::string& text, const std::string& path) {
    core::ValueKind kind = rule.kind;
    if (kind == core::ValueKind::kNi) {
      // A number of identification is a CPF or a CNPJ when the code beside it says so.
      if (rule.typed.empty()) return;
      const std::string type(Collapsed(SiblingText(e, rule.typed.c_str())));
      if (type != "1" && type != "2") return;
      kind = type == "1" ? core::ValueKind::kCpf : core::ValueKind::kCnpj;
    }
    if (kind == core::ValueKind::kCep || kind == core::ValueKind::kPostalCode) {
      const std::string country = CountryOfAddress(e);
      if (!country.empty() ? country != "BR" : kind == core::ValueKind::kPostalCode) return;
    }
    const std::string wants = KindProblem(kind, rule.name, text);
    if (!wants.empty()) Add(Severity::kError, e, path, wants + "; encontrado " + Quoted(text));
  }

  // The text of the element `name` beside `e`; "" when there is none.
  static std::string SiblingText(xmlNodePtr e, const char* name) {
    if (e->parent == nullptr) return "";
    for (xmlNodePtr c = e->parent->children; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || std::string_view(C(c->name)) != name) continue;
      xmlChar* t = xmlNodeGetContent(c);
      std::string text = t != nullptr ? C(t) : "";
      xmlFree(t);
      return text;
    }
    return "";
  }

  // The country of the address holding `e`: the first value of kind country beside it, or
  // beside a group that holds it, going up; "" when none says one.
  std::string CountryOfAddress(xmlNodePtr e) const {
    xmlNodePtr at = e;
    for (std::size_t level = open_.size(); level-- > 0 && at != nullptr; at = at->parent) {
      if (level == 0) break;  // the root has no siblings
      for (const Rule& sibling : open_[level - 1]->children) {
        if (sibling.kind != core::ValueKind::kCountry) continue;
        const std::string country(Collapsed(SiblingText(at, sibling.name.c_str())));
        if (!country.empty()) return country;
      }
    }
    return "";
  }

  // What the check wants of `name`'s value `text`; "" when the value passes.
  static std::string KindProblem(core::ValueKind kind, const std::string& name,
                                 const std::string& text) {
    switch (kind) {
      case core::ValueKind::kCnpj:
        if (IsValidCnpj(text)) return "";
        return name + " deve ser um CNPJ de 14 caracteres (12 dígitos ou letras maiúsculas e 2 "
                      "dígitos verificadores) com dígitos verificadores corretos";
      case core::ValueKind::kCpf:
        if (IsValidCpf(text)) return "";
        return name + " deve ser um CPF de 11 dígitos com dígitos verificadores corretos";
      case core::ValueKind::kState:
        if (text.empty() || IsBrazilianState(text)) return "";
        return name + " deve ser a sigla de um estado brasileiro ou do DF (ex.: SP)";
      case core::ValueKind::kCountry:
        if (text.empty() || Characters(text) > 2 || IsCountryCode(text)) return "";
        return name + " deve ser um código de país ISO 3166-1 de duas letras maiúsculas (ex.: BR)";
      case core::ValueKind::kGiin:
        if (text.empty() || IsGiinShaped(text)) return "";
        return name + " deve ter a forma XXXXXX.XXXXX.XX.999 (19 caracteres)";
      case core::ValueKind::kCep:
      case core::ValueKind::kPostalCode:
        if (IsCep(text)) return "";
        return name + " deve ter 8 dígitos num endereço no Brasil (ex.: 01310100)";
      case core::ValueKind::kText:
      case core::ValueKind::kNi:
      case core::ValueKind::kMunicipio:  // its type and digits say all the layout asks
      case core::ValueKind::kAmount:     // its pattern says it
      case core::ValueKind::kExact:
      case core::ValueKind::kCode:
        return "";
    }
    return "";
  }

  void DateOrder(xmlNodePtr group, const std::string& path, const char* first, const char* second) {
    xmlNodePtr a = nullptr, b = nullptr;
    for (xmlNodePtr c = group->children; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      if (std::string_view(C(c->name)) == first) a = c;
      if (std::string_view(C(c->name)) == second) b = c;
    }
    if (a == nullptr || b == nullptr) return;
    xmlChar* ta = xmlNodeGetContent(a);
    xmlChar* tb = xmlNodeGetContent(b);
    const std::string da = ta ? C(ta) : "", db = tb ? C(tb) : "";
    xmlFree(ta);
    xmlFree(tb);
    if (IsCalendarDate(Collapsed(da)) && IsCalendarDate(Collapsed(db)) &&
        Collapsed(db).substr(0, 10) < Collapsed(da).substr(0, 10))
      Add(Severity::kError, b, path + "/" + second,
          std::string(second) + " não pode ser anterior a " + first + " (" + da + "); encontrado " +
              Quoted(db));
  }

  const EventRules& rules_;
  std::vector<Finding>& out_;
  std::vector<const Rule*> open_;  // the rules of the elements open, the root's first
  std::string path_;  // the path of the element being checked
};

const EventRules* RulesFor(xmlDocPtr doc) {
  const layouts::Edition* e = layouts::EditionOfDocument(doc);
  return e != nullptr ? &RulesOf(*e) : nullptr;
}

}  // namespace

const char* SeverityText(Severity severity) {
  return severity == Severity::kError ? "Erro" : "Aviso";
}

int CountErrors(const std::vector<Finding>& findings) {
  int n = 0;
  for (const Finding& f : findings) n += f.severity == Severity::kError ? 1 : 0;
  return n;
}

int CountWarnings(const std::vector<Finding>& findings) {
  return static_cast<int>(findings.size()) - CountErrors(findings);
}

std::vector<Finding> ValidateDocument(xmlDocPtr doc, SchemaPackage* package) {
  std::vector<Finding> out;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  const EventRules* rules = RulesFor(doc);
  if (root == nullptr || rules == nullptr || std::string_view(C(root->name)) != "eFinanceira") {
    Finding f;
    f.path = root != nullptr ? C(root->name) : "";
    f.line = root != nullptr ? static_cast<int>(xmlGetLineNo(root)) : 0;
    f.message =
        "a raiz deve ser eFinanceira no namespace de um dos eventos (" +
        layouts::NamespaceOf("<evento>", "<versão>") + "); encontrado " +
        (root == nullptr ? std::string("nenhum elemento")
                         : "'" + std::string(C(root->name)) + "'" +
                               (root->ns && root->ns->href ? " em " + std::string(C(root->ns->href))
                                                           : std::string(" sem namespace")));
    out.push_back(std::move(f));
    return out;
  }
  Checker(*rules, out).Root(root);
  if (package != nullptr) {
    auto more = package->Validate(doc, rules->event + "-" + rules->version);
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  }
  return out;
}

std::vector<Finding> CheckAgainstDescription(xmlDocPtr doc, const core::LayoutRule& root,
                                             const std::string& ns) {
  const xmlNodePtr element = xmlDocGetRootElement(doc);
  if (element == nullptr) return {};
  return CheckAgainstDescription(element, root, ns);
}

std::vector<Finding> CheckAgainstDescription(xmlNodePtr element, const core::LayoutRule& root,
                                             const std::string& ns) {
  std::vector<Finding> out;
  const EventRules rules{"", "", ns, root};
  Checker(rules, out).Root(element);
  return out;
}

std::unique_ptr<core::TXMLDocument> LoadForValidation(const std::string& path,
                                                      std::vector<Finding>& findings,
                                                      bool* unreadable) {
  if (unreadable != nullptr) *unreadable = false;
  try {
    return core::TXMLDocument::LoadFromFile(path);
  } catch (const core::ParseError& e) {
    Finding f;
    f.line = e.Line();
    f.message = e.what();
    findings.push_back(std::move(f));
  } catch (const core::XmlError& e) {
    if (unreadable != nullptr) *unreadable = true;
    Finding f;
    f.message = std::string("não foi possível ler o arquivo: ") + e.what();
    findings.push_back(std::move(f));
  }
  return nullptr;
}

std::vector<Finding> ValidateFile(const std::string& path, SchemaPackage* package,
                                  bool* unreadable) {
  std::vector<Finding> findings;
  auto doc = LoadForValidation(path, findings, unreadable);
  if (doc == nullptr) return findings;
  auto found = ValidateDocument(doc->Doc(), package);
  DropLinesOfOneLineBody(doc->Doc(), found);
  return Detached(std::move(found));
}

void DropLinesOfOneLineBody(xmlDocPtr doc, std::vector<Finding>& findings) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return;
  xmlNodePtr last = root;
  while (xmlNodePtr child = xmlLastElementChild(last)) last = child;
  if (xmlGetLineNo(root) != xmlGetLineNo(last)) return;
  for (Finding& f : findings) f.line = 0;
}

std::vector<Finding> Detached(std::vector<Finding> findings) {
  for (Finding& f : findings) f.node = nullptr;
  return findings;
}

}  // namespace efin::validation
