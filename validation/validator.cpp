#include "validator.h"

#include "checks.h"
#include "efinanceira.h"
#include "layout.h"
#include "editions.h"
#include "layout_rules.h"
#include "plain_words.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlregexp.h>
#include <libxml/xmlschemas.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace efin::validation {
namespace {

constexpr std::string_view kSignatureNs = core::kSignatureNamespace;

const char* C(const xmlChar* s) {
  return reinterpret_cast<const char*>(s);
}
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

const std::vector<EventRules>& AllRules() {
  static const std::vector<EventRules> rules = [] {
    std::vector<EventRules> out;
    for (const layouts::Edition& e : layouts::Editions())
      out.push_back({std::string(e.event), std::string(e.version), e.Namespace(),
                     layouts::Description(e)});
    return out;
  }();
  return rules;
}

// ---- value checks ----

std::size_t Characters(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string Quoted(std::string_view value) {
  std::string v(value.substr(0, 60));
  if (value.size() > 60) v += "…";
  return "'" + v + "'";
}

bool AllDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// XML Schema collapses blanks around numbers and dates.
std::string_view Collapsed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// What is wrong with `value` for `rule`, or "" when nothing.
std::string ValueProblem(const Rule& rule, std::string_view value) {
  const std::string& name = rule.name;
  // libxml2's validator, the authority's, reads a number or a date with blanks around it only
  // when a pattern restricts it; "Validar" reads it the same way.
  std::string_view v = rule.pattern.empty() ? value : Collapsed(value);
  switch (rule.type) {
    case ValueType::kUnsignedInt:
    case ValueType::kUnsignedByte:
    case ValueType::kUnsignedLong: {
      // Digits only, as libxml2's validator (and so the authority's) reads them: no sign, no
      // blanks around.
      const std::string_view digits = v;
      if (!AllDigits(digits))
        return name + " deve ser um número inteiro, só dígitos (sem sinal, ponto ou vírgula); " +
               "encontrado " + Quoted(value);
      const auto significant = digits.find_first_not_of('0');
      const std::string_view number =
          significant == std::string_view::npos ? "0" : digits.substr(significant);
      const std::string_view limit = rule.type == ValueType::kUnsignedByte ? "255"
                                     : rule.type == ValueType::kUnsignedInt
                                         ? "4294967295"
                                         : "18446744073709551615";
      if (number.size() > limit.size() || (number.size() == limit.size() && number > limit))
        return name + " deve ser no máximo " + std::string(limit) + "; encontrado " + Quoted(value);
      if (rule.totalDigits > 0 && static_cast<int>(number.size()) > rule.totalDigits)
        return name + " deve ter no máximo " + std::to_string(rule.totalDigits) +
               " dígito(s); encontrado " + Quoted(value);
      break;
    }
    case ValueType::kDate:
      if (!IsCalendarDate(v))
        return name + " deve ser uma data do calendário no formato AAAA-MM-DD, como 2016-01-31; " +
               "encontrado " + Quoted(value);
      break;
    default:
      break;
  }
  if (!rule.enumeration.empty() &&
      std::find(rule.enumeration.begin(), rule.enumeration.end(), v) == rule.enumeration.end()) {
    std::string codes;
    for (const std::string& code : rule.enumeration) codes += (codes.empty() ? "" : ", ") + code;
    return name + " deve ser um destes códigos: " + codes + "; encontrado " + Quoted(value);
  }
  // A format the clerk knows by its words says more than its length does.
  const bool matches =
      !rule.regex || xmlRegexpExec(rule.regex.get(),
                                   reinterpret_cast<const xmlChar*>(std::string(v).c_str())) == 1;
  if (!matches && PatternHasWords(rule.pattern))
    return name + " deve " + PatternWants(rule.pattern) + "; encontrado " + Quoted(value);
  const int chars = static_cast<int>(Characters(value));
  if (rule.length >= 0 && chars != rule.length)
    return name + " deve ter " + std::to_string(rule.length) + " caractere(s); encontrado " +
           Quoted(value);
  if (rule.minLength >= 0 && chars < rule.minLength)
    return chars == 0 ? name + " não pode ser vazio"
                      : name + " deve ter ao menos " + std::to_string(rule.minLength) +
                            " caractere(s); encontrado " + Quoted(value);
  if (rule.maxLength >= 0 && chars > rule.maxLength)
    return name + " deve ter no máximo " + std::to_string(rule.maxLength) +
           " caractere(s); encontrado " + Quoted(value) + " com " + std::to_string(chars);
  if (!matches) return name + " deve " + PatternWants(rule.pattern) + "; encontrado " + Quoted(value);
  return "";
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

  void Root(xmlNodePtr root) { Element(root, rules_.root, C(root->name)); }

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
    if (rule.hasId) Id(e, path);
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

  void Id(xmlNodePtr e, const std::string& path) {
    xmlChar* raw = xmlGetNoNsProp(e, reinterpret_cast<const xmlChar*>("id"));
    if (raw == nullptr) {
      Add(Severity::kError, e, path, "o atributo id é obrigatório", "id");
      return;
    }
    const std::string id = C(raw);
    xmlFree(raw);
    if (!core::IsEventId(id))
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
    for (xmlNodePtr c : children) {
      const Rule* r = rule.Child(C(c->name));
      const std::string where = path + "/" + C(c->name);
      if (r == nullptr) {
        Add(Severity::kError, c, where,
            std::string(C(c->name)) + " não está previsto no leiaute dentro de " + rule.name);
      } else if (!InNamespace(c, r->signature ? kSignatureNs : std::string_view(rules_.ns))) {
        Add(Severity::kError, c, where,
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
    for (xmlNodePtr c : known) {
      const std::string name = C(c->name);
      const std::size_t j = rule.IndexOf(name);
      const Rule& r = rule.children[j];
      std::string where = path + "/" + name;
      if (r.choice != 0) {
        const auto [it, first] = chosen.emplace(r.choice, j);
        if (!first && it->second != j) {
          Add(Severity::kError, c, where,
              name + " e " + rule.children[it->second].name + " são alternativas em " + rule.name +
                  ": só uma delas pode aparecer");
          continue;
        }
      }
      if (j < current) {
        Add(Severity::kError, c, where, name + " está fora da ordem do leiaute em " + rule.name);
        continue;
      }
      current = j;
      if (r.max >= 0 && counts[j] >= r.max) {
        Add(Severity::kError, c, where,
            r.max == 1
                ? name + " aparece mais de uma vez em " + rule.name
                : name + " aparece mais de " + std::to_string(r.max) + " vezes em " + rule.name);
        continue;
      }
      ++counts[j];
      if (r.max != 1) where += "[" + std::to_string(counts[j]) + "]";
      if (!r.signature) Element(c, r, where);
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
};

const EventRules* RulesFor(xmlDocPtr doc) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr || root->ns == nullptr || root->ns->href == nullptr) return nullptr;
  for (const EventRules& r : AllRules())
    if (r.ns == C(root->ns->href)) return &r;
  return nullptr;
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

std::string EventOf(xmlDocPtr doc) {
  const EventRules* rules = RulesFor(doc);
  return rules != nullptr ? rules->event : "";
}

std::string VersionOf(xmlDocPtr doc) {
  const EventRules* rules = RulesFor(doc);
  return rules != nullptr ? rules->version : "";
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
  std::vector<Finding> out;
  const xmlNodePtr element = xmlDocGetRootElement(doc);
  if (element == nullptr) return out;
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

// ---- the schema package ----

struct SchemaPackage::Compiled {
  xmlSchemaPtr schema = nullptr;
  std::vector<Finding> loadProblems;  // when the schema could not be compiled
  ~Compiled() {
    if (schema != nullptr) xmlSchemaFree(schema);
  }
};

namespace {

// Schemas may import and include only files inside their folder; anything else (the network,
// another folder) is refused and remembered.
struct LoaderScope {
  std::string folder;
  std::vector<std::string> refused;
};
thread_local LoaderScope* tScope = nullptr;

// Only plain files are read from the folder: a pipe or a device there could block or never end.
bool IsReadableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// The XML-signature schema as the layout uses it: the one `Signature` shape every event carries,
// for a package whose schemas import it from outside their folder (the authority's package
// imports "../../Comum/xmldsig-core-schema.xsd").
constexpr const char* kSignatureSchemaName = "xmldsig-core-schema.xsd";
constexpr const char* kSignatureSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:ds="http://www.w3.org/2000/09/xmldsig#"
  targetNamespace="http://www.w3.org/2000/09/xmldsig#" elementFormDefault="qualified">
  <xs:simpleType name="DigestValueType"><xs:restriction base="xs:base64Binary"/></xs:simpleType>
  <xs:complexType name="SignatureValueType"><xs:simpleContent><xs:extension base="xs:base64Binary">
    <xs:attribute name="Id" type="xs:ID" use="optional"/></xs:extension></xs:simpleContent></xs:complexType>
  <xs:complexType name="CanonicalizationMethodType"><xs:sequence>
    <xs:any namespace="##any" minOccurs="0" maxOccurs="unbounded"/></xs:sequence>
    <xs:attribute name="Algorithm" type="xs:anyURI" use="required"/></xs:complexType>
  <xs:complexType name="SignatureMethodType"><xs:sequence>
    <xs:any namespace="##other" minOccurs="0" maxOccurs="unbounded"/></xs:sequence>
    <xs:attribute name="Algorithm" type="xs:anyURI" use="required"/></xs:complexType>
  <xs:complexType name="TransformType"><xs:sequence>
    <xs:element name="XPath" type="xs:string" minOccurs="0" maxOccurs="unbounded"/></xs:sequence>
    <xs:attribute name="Algorithm" type="xs:anyURI" use="required"/></xs:complexType>
  <xs:complexType name="TransformsType"><xs:sequence>
    <xs:element name="Transform" type="ds:TransformType" maxOccurs="unbounded"/></xs:sequence></xs:complexType>
  <xs:complexType name="DigestMethodType"><xs:sequence>
    <xs:any namespace="##other" minOccurs="0" maxOccurs="unbounded"/></xs:sequence>
    <xs:attribute name="Algorithm" type="xs:anyURI" use="required"/></xs:complexType>
  <xs:complexType name="ReferenceType"><xs:sequence>
    <xs:element name="Transforms" type="ds:TransformsType" minOccurs="0"/>
    <xs:element name="DigestMethod" type="ds:DigestMethodType"/>
    <xs:element name="DigestValue" type="ds:DigestValueType"/></xs:sequence>
    <xs:attribute name="Id" type="xs:ID" use="optional"/>
    <xs:attribute name="URI" type="xs:anyURI" use="optional"/>
    <xs:attribute name="Type" type="xs:anyURI" use="optional"/></xs:complexType>
  <xs:complexType name="SignedInfoType"><xs:sequence>
    <xs:element name="CanonicalizationMethod" type="ds:CanonicalizationMethodType"/>
    <xs:element name="SignatureMethod" type="ds:SignatureMethodType"/>
    <xs:element name="Reference" type="ds:ReferenceType" maxOccurs="unbounded"/></xs:sequence>
    <xs:attribute name="Id" type="xs:ID" use="optional"/></xs:complexType>
  <xs:complexType name="X509DataType"><xs:sequence maxOccurs="unbounded">
    <xs:element name="X509Certificate" type="xs:base64Binary"/></xs:sequence></xs:complexType>
  <xs:complexType name="KeyInfoType"><xs:sequence>
    <xs:element name="X509Data" type="ds:X509DataType"/></xs:sequence>
    <xs:attribute name="Id" type="xs:ID" use="optional"/></xs:complexType>
  <xs:complexType name="SignatureType"><xs:sequence>
    <xs:element name="SignedInfo" type="ds:SignedInfoType"/>
    <xs:element name="SignatureValue" type="ds:SignatureValueType"/>
    <xs:element name="KeyInfo" type="ds:KeyInfoType" minOccurs="0"/></xs:sequence>
    <xs:attribute name="Id" type="xs:ID" use="optional"/></xs:complexType>
  <xs:element name="Signature" type="ds:SignatureType"/>
</xs:schema>
)";

xmlParserInputPtr FolderOnlyLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  const std::string asked = url != nullptr ? url : (id != nullptr ? id : "");
  std::string path = asked;
  if (path.rfind("file://", 0) == 0) path = path.substr(7);
  bool inside = false;
  if (tScope != nullptr && path.find("://") == std::string::npos) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      const std::string r = real;
      std::free(real);
      inside = r.rfind(tScope->folder + "/", 0) == 0 && IsReadableFile(r);
      path = r;
    }
  }
  if (!inside && tScope != nullptr) {
    // The signature's schema is served from inside the folder when it has one of that name,
    // else from the profile the program knows; never from where the import points outside.
    const std::size_t slash = asked.find_last_of('/');
    const std::string base = slash == std::string::npos ? asked : asked.substr(slash + 1);
    if (base == kSignatureSchemaName) {
      const std::string local = tScope->folder + "/" + kSignatureSchemaName;
      if (IsReadableFile(local)) return xmlNewInputFromFile(ctxt, local.c_str());
      return xmlNewStringInputStream(ctxt, reinterpret_cast<const xmlChar*>(kSignatureSchema));
    }
  }
  if (!inside) {
    if (tScope != nullptr) tScope->refused.push_back(asked);
    return nullptr;
  }
  return xmlNewInputFromFile(ctxt, path.c_str());
}

// "{namespace}name" as "name".
std::string LocalNames(const std::string& text) {
  static const std::regex qualified(R"(\{[^}]*\})");
  return std::regex_replace(text, qualified, "");
}

// libxml2's schema messages for the common cases, as "Validar" words its own; others stay as
// libxml2 writes them.
std::string Portuguese(const std::string& message) {
  static const std::regex subject(R"(^Element '([^']*)'(?:, attribute '([^']*)')?: (.*)$)");
  std::smatch m;
  if (!std::regex_match(message, m, subject)) return message;
  const std::string element = LocalNames(m[1].str());
  const std::string attribute = m[2].str();
  const std::string what = attribute.empty() ? element : element + "/@" + attribute;
  const std::string rest = m[3].str();
  struct Form {
    std::regex pattern;
    std::string (*say)(const std::string& what, const std::smatch& m);
  };
  static const Form forms[] = {
      {std::regex(R"(^This element is not expected\. Expected is(?: one of)? \( (.*) \)\.$)"),
       [](const std::string& w, const std::smatch& x) {
         return w + " não é esperado aqui; esperado: " + LocalNames(x[1].str());
       }},
      {std::regex(R"(^This element is not expected\.$)"),
       [](const std::string& w, const std::smatch&) { return w + " não é esperado aqui"; }},
      {std::regex(R"(^Missing child element\(s\)\. Expected is(?: one of)? \( (.*) \)\.$)"),
       [](const std::string& w, const std::smatch& x) {
         return "falta elemento em " + w + "; esperado: " + LocalNames(x[1].str());
       }},
      {std::regex(
           R"(^\[facet '(maxLength|minLength|length)'\] The value (?:'(.*)' )?has a length of '(\d+)'; this (?:exceeds|underruns|differs from) the allowed (?:maximum |minimum )?length of '(\d+)'\.$)"),
       [](const std::string& w, const std::smatch& x) {
         const std::string bound = x[1] == "maxLength"   ? " deve ter no máximo "
                                   : x[1] == "minLength" ? " deve ter ao menos "
                                                         : " deve ter exatamente ";
         return w + bound + x[4].str() + " caractere(s); o valor encontrado" +
                (x[2].matched ? " ('" + x[2].str() + "')" : std::string()) + " tem " + x[3].str();
       }},
      {std::regex(
           R"(^\[facet 'pattern'\] The value '(.*)' is not accepted by the pattern '(.*)'\.$)"),
       [](const std::string& w, const std::smatch& x) {
         return w + " deve " + PatternWants(x[2].str()) + "; encontrado '" + x[1].str() + "'";
       }},
      {std::regex(R"(^'(.*)' is not a valid value of the (?:local )?atomic type(?: '(.*)')?\.$)"),
       [](const std::string& w, const std::smatch& x) {
         return w + ": '" + x[1].str() + "' não é um valor válido" +
                (x[2].matched ? " do tipo " + x[2].str() : std::string());
       }},
  };
  for (const Form& form : forms)
    if (std::smatch x; std::regex_match(rest, x, form.pattern)) return form.say(what, x);
  return message;
}

// Where the package's messages go. An unsigned document already has its one warning for the
// missing signature, so the package's error for it is left out.
struct SchemaMessages {
  std::vector<Finding>* out;
  bool unsignedDocument = false;
};

void CollectSchemaError(void* context, xmlErrorPtr error) {
  auto* messages = static_cast<SchemaMessages*>(context);
  std::vector<Finding>* out = messages->out;
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  if (messages->unsignedDocument && error->message != nullptr &&
      std::strstr(error->message, "Missing child element(s)") != nullptr &&
      std::strstr(error->message, kSignatureNs.data()) != nullptr)
    return;
  Finding f;
  f.fromPackage = true;
  // Errors in the schema files themselves name their file; those of the document name none.
  f.line = error->file == nullptr ? error->line : 0;
  f.node = error->file == nullptr ? static_cast<xmlNodePtr>(error->node) : nullptr;
  if (f.node != nullptr && f.node->type == XML_ELEMENT_NODE) {
    xmlChar* p = xmlGetNodePath(f.node);
    if (p != nullptr) f.path = C(p);
    xmlFree(p);
  }
  std::string message = error->message != nullptr ? error->message : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  f.message = "[pacote de esquemas] " + (error->file == nullptr ? Portuguese(message) : message);
  if (error->file != nullptr)
    f.message += " (" + std::string(error->file) + ":" + std::to_string(error->line) + ")";
  out->push_back(std::move(f));
}

}  // namespace

SchemaPackage::SchemaPackage(std::string folder) {
  char* real = realpath(folder.c_str(), nullptr);
  folder_ = real != nullptr ? real : folder;
  std::free(real);
}

SchemaPackage::~SchemaPackage() = default;

namespace {

// Why a package must not reach libxml2's schema compiler ("" when it may): files too large or
// too many, or named groups and types that multiply one another (a group made of two of the one
// before it, sixty times over, keeps the compiler busy for ever). What each named definition
// comes to when written out is counted once per definition, so the check itself is quick.
std::string PackageProblem(const std::string& folder) {
  constexpr std::size_t kLargestFile = std::size_t{8} << 20, kMostFiles = 200;
  constexpr long long kLargestExpansion = 1000000;
  std::vector<std::unique_ptr<core::TXMLDocument>> docs;
  std::size_t files = 0;
  std::string problem;
  // Every schema the compiler could be led to: those of the folder and of the folders below it,
  // and those a link inside it names (the loader serves any file inside the folder).
  const std::function<void(const std::string&, int)> read = [&](const std::string& at, int depth) {
    DIR* dir = opendir(at.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || !problem.empty()) continue;
      const std::string path = at + "/" + name;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (depth < 8) read(path, depth + 1);
        continue;
      }
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".xsd") != 0) continue;
      if (S_ISLNK(st.st_mode)) {
        char* real = realpath(path.c_str(), nullptr);
        const bool inside = real != nullptr && std::string(real).rfind(folder + "/", 0) == 0 &&
                            stat(real, &st) == 0 && S_ISREG(st.st_mode);
        std::free(real);
        if (!inside) continue;  // never served: the loader refuses it
      } else if (!S_ISREG(st.st_mode)) {
        continue;
      }
      if (++files > kMostFiles) {
        problem = "o pacote tem mais de 200 esquemas";
        break;
      }
      try {
        docs.push_back(core::TXMLDocument::LoadFromFile(path, kLargestFile));
      } catch (const Error& e) {
        problem = name + ": " + e.what();
      }
    }
    closedir(dir);
  };
  read(folder, 0);
  if (!problem.empty()) return problem;
  // Each top-level named definition, by its kind and local name.
  std::map<std::string, xmlNodePtr> defined;
  auto local = [](const std::string& qname) {
    const std::size_t colon = qname.find(':');
    return colon == std::string::npos ? qname : qname.substr(colon + 1);
  };
  auto attribute = [](xmlNodePtr n, const char* name) {
    xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
    std::string out = v != nullptr ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
  };
  for (const auto& doc : docs)
    for (xmlNodePtr c = doc->RootElement() != nullptr ? doc->RootElement()->children : nullptr;
         c != nullptr; c = c->next)
      if (c->type == XML_ELEMENT_NODE && xmlHasProp(c, reinterpret_cast<const xmlChar*>("name")))
        defined[std::string(reinterpret_cast<const char*>(c->name)) + ":" + attribute(c, "name")] = c;
  std::map<xmlNodePtr, long long> size;  // -1 while it is being counted (a recursive type)
  std::function<long long(xmlNodePtr, int)> count = [&](xmlNodePtr n, int depth) -> long long {
    if (depth > 256) throw Error("o esquema aninha grupos e tipos fundo demais");
    long long total = 1;
    // What this node refers to, written out where it stands.
    for (const char* a : {"ref", "type", "base", "itemType"}) {
      const std::string q = attribute(n, a);
      if (q.empty()) continue;
      const std::string kind = reinterpret_cast<const char*>(n->name);
      for (const char* k : {"group", "complexType", "simpleType", "element", "attributeGroup", "attribute"}) {
        const bool isType = std::string_view(k) == "complexType" || std::string_view(k) == "simpleType";
        if (std::string_view(a) == "ref" ? kind != k : !isType) continue;
        const auto it = defined.find(std::string(k) + ":" + local(q));
        if (it == defined.end()) continue;
        auto [at, fresh] = size.emplace(it->second, -1);
        if (fresh) at->second = count(it->second, depth + 1);
        total += std::max<long long>(at->second, 0);
      }
    }
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
      if (c->type == XML_ELEMENT_NODE) total += count(c, depth + 1);
    if (total > kLargestExpansion)
      throw Error("os grupos e tipos do esquema se multiplicam uns aos outros (mais de um milhão "
                  "de partes escritos por extenso); recusado antes de ser compilado");
    return total;
  };
  try {
    for (const auto& [name, node] : defined) {
      auto [at, fresh] = size.emplace(node, -1);
      if (fresh) at->second = count(node, 0);
    }
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

SchemaPackage::Compiled* SchemaPackage::Schema(const std::string& name) {
  // Compiled once, whichever thread asks first; the compiled schema is then only read.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = schemas_.find(name);
  if (it != schemas_.end()) return it->second.get();
  auto compiled = std::make_unique<Compiled>();
  const std::string file = folder_ + "/" + name + ".xsd";
  if (!checked_) {
    checked_ = true;
    problem_ = PackageProblem(folder_);
  }
  char* real = realpath(file.c_str(), nullptr);
  const bool inside = real != nullptr && std::string(real).rfind(folder_ + "/", 0) == 0;
  std::free(real);
  if (IsReadableFile(file) && (!problem_.empty() || !inside)) {
    Finding f;
    f.fromPackage = true;
    f.message = "[pacote de esquemas] " +
                (inside ? problem_ : name + ".xsd é um link para fora da pasta do pacote; recusado");
    compiled->loadProblems.push_back(std::move(f));
  } else if (IsReadableFile(file)) {
    LoaderScope scope{folder_, {}};
    tScope = &scope;
    const core::EntityLoaderScope folderOnly(FolderOnlyLoader);
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(file.c_str());
    std::vector<Finding> problems;
    SchemaMessages messages{&problems};
    xmlSchemaSetParserStructuredErrors(parser, CollectSchemaError, &messages);
    compiled->schema = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    tScope = nullptr;
    for (const std::string& url : scope.refused) {
      Finding f;
      f.fromPackage = true;
      f.message = "[pacote de esquemas] " + name + ".xsd tenta carregar '" + url +
                  "', fora da pasta do pacote; recusado";
      compiled->loadProblems.push_back(std::move(f));
    }
    if (compiled->schema == nullptr) {
      for (Finding& p : problems) compiled->loadProblems.push_back(std::move(p));
      Finding f;
      f.fromPackage = true;
      f.message = "[pacote de esquemas] não foi possível compilar " + file;
      compiled->loadProblems.push_back(std::move(f));
    }
  } else {
    compiled.reset();
  }
  Compiled* made = compiled.get();
  schemas_[name] = std::move(compiled);
  return made;
}

std::vector<Finding> SchemaPackage::Validate(xmlDocPtr doc, const std::string& name) {
  Compiled* compiled = Schema(name);
  if (compiled == nullptr) return {};
  std::vector<Finding> out = compiled->loadProblems;
  if (compiled->schema == nullptr) return out;
  xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(compiled->schema);
  SchemaMessages messages{&out};
  messages.unsignedDocument = core::SignatureElement(xmlDocGetRootElement(doc)) == nullptr;
  xmlSchemaSetValidStructuredErrors(valid, CollectSchemaError, &messages);
  xmlSchemaValidateDoc(valid, doc);
  xmlSchemaFreeValidCtxt(valid);
  return out;
}

}  // namespace efin::validation
