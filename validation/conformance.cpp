/*
 * Reduces an XML Schema and a built-in layout description to trees of the same Node form and lists
 * where they disagree. CompareWithSchema loads the schema; SchemaReader indexes its top-level
 * declarations, then resolves references, types, groups and choices from eFinanceira downwards,
 * while FromDescription copies the built-in rules. Compare walks both trees together, pairing
 * children by name and appending to one list of differences. A schema that cannot be resolved ends
 * in an Error, not in a partial result. FindSchemaFile stands apart and only searches folders for
 * a file name.
 */
#include "conformance.h"

#include "xml_chars.h"

#include "error.h"
#include "xml_node.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace efin::validation {
namespace {

constexpr const char* kXs = "http://www.w3.org/2001/XMLSchema";
constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";
// A schema whose named types nest into more than this is refused rather than walked without end.
constexpr int kDeepest = 64;
// The depth limit alone does not bound the work: ten children per type, six types deep, already
// make a million nodes. This caps the elements built in total.
constexpr std::size_t kMostElements = 100000;

using core::xmlchars::C;

// One element as both sides are compared: the description's tree, or what the schema declares.
struct Node {
  // Facets left at -1 or empty are absent, so 0 stays a real value. A negative max means
  // unbounded, and choice 0 means the element belongs to no choice.
  std::string name;
  int min = 1, max = 1;
  std::string type;  // "" for a group, else "xs:string", ...
  int minLength = -1, maxLength = -1, length = -1, totalDigits = -1;
  std::string pattern;
  std::vector<std::string> enumeration;
  bool hasId = false, signature = false;
  int choice = 0;
  std::set<int> requiredChoices;  // of the children: those that must hold one alternative
  std::vector<Node> children;
};

// Matches by namespace URI, so a schema may bind any prefix to XML Schema. Text and comment nodes
// between declarations fail the first tests, which lets callers pass every child unfiltered.
bool IsXs(xmlNodePtr n, const char* local) {
  return n != nullptr && n->type == XML_ELEMENT_NODE && n->ns != nullptr && n->ns->href != nullptr &&
         std::string_view(C(n->ns->href)) == kXs && std::string_view(C(n->name)) == local;
}

// A missing attribute and an empty one both come back as "". libxml2 allocates the value, so it is
// copied into the string before being freed.
std::string Attribute(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string out = v != nullptr ? C(v) : "";
  xmlFree(v);
  return out;
}

// An absent attribute counts as 1, the default XML Schema gives both minOccurs and maxOccurs;
// "unbounded" becomes -1.
int Occurs(xmlNodePtr n, const char* name) {
  const std::string v = Attribute(n, name);
  if (v.empty()) return 1;
  if (v == "unbounded") return -1;
  try {
    return std::stoi(v);
  } catch (const std::exception&) {
    throw Error("o esquema tem " + std::string(name) + "='" + v + "', que não é um número");
  }
}

// A qualified name's namespace and local part, its prefix read where it is written.
std::pair<std::string, std::string> Resolve(xmlNodePtr at, const std::string& qname) {
  const std::size_t colon = qname.find(':');
  const std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
  const std::string local = colon == std::string::npos ? qname : qname.substr(colon + 1);
  // A null prefix asks libxml2 for the default namespace in scope at this node. The same prefix
  // may be bound differently elsewhere, so pass the node that carries the name.
  xmlNsPtr ns = xmlSearchNs(at->doc, at,
                            prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
  return {ns != nullptr && ns->href != nullptr ? C(ns->href) : "", local};
}

class SchemaReader {
 public:
  // Stores pointers into the parsed document, which must therefore outlive the reader. Elements,
  // types and groups get separate maps because a schema may use one name for an element and for
  // its type.
  explicit SchemaReader(xmlNodePtr schema) {
    for (xmlNodePtr c = schema->children; c != nullptr; c = c->next) {
      const std::string name = c->type == XML_ELEMENT_NODE ? Attribute(c, "name") : "";
      if (IsXs(c, "element")) elements_[name] = c;
      if (IsXs(c, "complexType")) complexTypes_[name] = c;
      if (IsXs(c, "simpleType")) simpleTypes_[name] = c;
      if (IsXs(c, "group")) groups_[name] = c;
    }
  }

  Node Root() {
    const auto it = elements_.find("eFinanceira");
    if (it == elements_.end()) throw Error("o esquema não declara o elemento eFinanceira");
    return Element(it->second, 0);
  }

 private:
  Node Element(xmlNodePtr e, int depth) {
    // Root starts at 0. A child reached through a named type sits two levels deeper, through an
    // inline type one level, so a type that contains itself ends here instead of exhausting the
    // stack.
    if (depth > kDeepest) throw Error("o esquema aninha tipos fundo demais");
    if (++made_ > kMostElements) throw Error("o esquema declara elementos demais");
    Node node;
    node.min = Occurs(e, "minOccurs");
    node.max = Occurs(e, "maxOccurs");
    if (const std::string ref = Attribute(e, "ref"); !ref.empty()) {
      const auto [ns, local] = Resolve(e, ref);
      // A signature is kept by name and occurrence only, without children, since Compare does not
      // look inside one.
      if (ns == kDsig) {
        node.name = local;
        node.signature = true;
        return node;
      }
      const auto it = elements_.find(local);
      if (it == elements_.end()) throw Error("o esquema se refere ao elemento " + ref + ", que não declara");
      Node referred = Element(it->second, depth + 1);
      // Occurrence belongs to the place of use: a reference with minOccurs="0" to a global element
      // gives 0..1, whatever the global declaration yields.
      referred.min = node.min;
      referred.max = node.max;
      return referred;
    }
    node.name = Attribute(e, "name");
    // The type is either named in the attribute or written inline as a child; both ways fill the
    // same node.
    if (const std::string type = Attribute(e, "type"); !type.empty()) Typed(node, e, type, depth);
    for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
      if (IsXs(c, "complexType")) Complex(node, c, depth);
      if (IsXs(c, "simpleType")) Simple(node, c, depth);
    }
    return node;
  }

  void Typed(Node& node, xmlNodePtr at, const std::string& type, int depth) {
    const auto [ns, local] = Resolve(at, type);
    // A built-in type is rewritten with the prefix "xs:", so "xsd:string" in the schema still
    // equals the "xs:string" that TypeName gives.
    if (ns == kXs) {
      node.type = "xs:" + local;
      return;
    }
    if (const auto c = complexTypes_.find(local); c != complexTypes_.end())
      return Complex(node, c->second, depth + 1);
    if (const auto s = simpleTypes_.find(local); s != simpleTypes_.end())
      return Simple(node, s->second, depth + 1);
    throw Error("o esquema usa o tipo " + type + ", que não declara");
  }

  // A sequence that repeats (`<xs:sequence maxOccurs="50">` around one `evento`) repeats what
  // it holds: its occurrence multiplies theirs.
  static void Repeated(Node& node, std::size_t first, xmlNodePtr sequence) {
    // Call it after the children are added, with `first` the count before them, so that earlier
    // siblings keep their own occurrence. An evento of 1..1 in a sequence of 1..50 becomes 1..50;
    // if either maximum is unbounded, so is the product.
    const int min = Occurs(sequence, "minOccurs"), max = Occurs(sequence, "maxOccurs");
    if (min == 1 && max == 1) return;
    for (std::size_t k = first; k < node.children.size(); ++k) {
      Node& c = node.children[k];
      c.min *= min;
      c.max = c.max < 0 || max < 0 ? -1 : c.max * max;
    }
  }

  // Appends to node.children rather than replacing them. An attribute named id is recorded only as
  // a flag.
  void Complex(Node& node, xmlNodePtr type, int depth) {
    for (xmlNodePtr c = type->children; c != nullptr; c = c->next) {
      if (IsXs(c, "sequence") || IsXs(c, "all")) {
        const std::size_t first = node.children.size();
        Particles(node, c, 0, depth);
        Repeated(node, first, c);
      }
      if (IsXs(c, "choice")) Choice(node, c, depth);
      if (IsXs(c, "group")) Group(node, c, 0, depth);
      if (IsXs(c, "attribute") && Attribute(c, "name") == "id") node.hasId = true;
    }
  }

  void Group(Node& node, xmlNodePtr ref, int choice, int depth) {
    // Groups are found by local name alone; the namespace Resolve returns is dropped.
    const auto it = groups_.find(Resolve(ref, Attribute(ref, "ref")).second);
    if (it == groups_.end()) throw Error("o esquema se refere a um grupo que não declara");
    if (depth > kDeepest) throw Error("o esquema aninha grupos fundo demais");
    for (xmlNodePtr c = it->second->children; c != nullptr; c = c->next) {
      if (IsXs(c, "sequence") || IsXs(c, "all")) Particles(node, c, choice, depth + 1);
      // Inside an outer choice the group's alternatives join that choice's number; otherwise the
      // group's choice gets a fresh one.
      if (IsXs(c, "choice")) Particles(node, c, choice != 0 ? choice : ++choices_, depth + 1);
    }
  }

  // A choice of its own: required when it and each of its alternatives must appear.
  void Choice(Node& node, xmlNodePtr choice, int depth) {
    const int number = ++choices_;
    const std::size_t first = node.children.size();
    Particles(node, choice, number, depth);
    // One optional alternative is enough to make the choice optional, because it can then be met
    // by nothing. Alternatives of 1..1 and 0..1 are therefore not required, and a choice that
    // added no children is not either.
    bool required = Occurs(choice, "minOccurs") >= 1 && first < node.children.size();
    for (std::size_t k = first; k < node.children.size(); ++k)
      required = required && node.children[k].min >= 1;
    if (required) node.requiredChoices.insert(number);
  }

  // The elements of a sequence or a choice, in order; those of a choice share its number.
  void Particles(Node& node, xmlNodePtr group, int choice, int depth) {
    for (xmlNodePtr c = group->children; c != nullptr; c = c->next) {
      if (IsXs(c, "element")) {
        Node child = Element(c, depth + 1);
        child.choice = choice;
        node.children.push_back(std::move(child));
      } else if (IsXs(c, "sequence")) {
        // The sequence is flattened into the parent, so its occurrence has to move onto its
        // elements. Inside a choice, this happens before Choice reads their minimums.
        const std::size_t first = node.children.size();
        Particles(node, c, choice, depth + 1);
        Repeated(node, first, c);
      } else if (IsXs(c, "choice")) {
        // A choice directly within a choice is merged into the outer one, since a node holds a
        // single choice number.
        if (choice != 0)
          Particles(node, c, choice, depth + 1);
        else
          Choice(node, c, depth + 1);
      } else if (IsXs(c, "group")) {
        Group(node, c, choice, depth + 1);
      } else if (IsXs(c, "any") && Attribute(c, "namespace").find(kDsig) != std::string::npos) {
        // A wildcard open to the signature namespace stands for the signature itself, under the
        // name by which a description's child can pair with it. This test must precede the general
        // wildcard below, which would match it too.
        Node sig;
        sig.name = "Signature";
        sig.signature = true;
        sig.min = Occurs(c, "minOccurs");
        sig.max = Occurs(c, "maxOccurs");
        sig.choice = choice;
        node.children.push_back(std::move(sig));
      } else if (IsXs(c, "any")) {
        Node any;
        // Parentheses and a blank cannot occur in an XML element name, so this label cannot
        // collide with a declared element.
        any.name = "(any element)";
        any.min = Occurs(c, "minOccurs");
        any.max = Occurs(c, "maxOccurs");
        any.choice = choice;
        node.children.push_back(std::move(any));
      }
    }
  }

  void Simple(Node& node, xmlNodePtr type, int depth) {
    if (depth > kDeepest) throw Error("o esquema aninha tipos fundo demais");
    for (xmlNodePtr r = type->children; r != nullptr; r = r->next) {
      if (!IsXs(r, "restriction")) continue;
      // The base goes first so that this restriction's own lengths overwrite the inherited ones: a
      // base maxLength of 100 narrowed to 60 ends as 60. Following the bases also reaches the
      // built-in type that sets node.type.
      if (const std::string base = Attribute(r, "base"); !base.empty()) Typed(node, r, base, depth);
      for (xmlNodePtr f = r->children; f != nullptr; f = f->next) {
        if (IsXs(f, "simpleType")) Simple(node, f, depth + 1);
        // The node's name is compared with itself, so this checks only that it is an element of
        // the XML Schema namespace.
        if (f->type != XML_ELEMENT_NODE || !IsXs(f, C(f->name))) continue;
        const std::string facet = C(f->name), value = Attribute(f, "value");
        // Called only for the numeric facets; a pattern or an enumeration code such as "AB" must
        // not be parsed as a number.
        auto number = [&] {
          try {
            return std::stoi(value);
          } catch (const std::exception&) {
            throw Error("o esquema tem " + facet + "='" + value + "', que não é um número");
          }
        };
        if (facet == "minLength") node.minLength = number();
        if (facet == "maxLength") node.maxLength = number();
        if (facet == "length") node.length = number();
        if (facet == "totalDigits") node.totalDigits = number();
        if (facet == "pattern") node.pattern = value;
        if (facet == "enumeration") node.enumeration.push_back(value);
      }
    }
  }

  std::map<std::string, xmlNodePtr> elements_, complexTypes_, simpleTypes_, groups_;
  // Incremented before use, so the first choice is 1 and 0 remains free for "no choice". One
  // counter serves the whole schema, so numbers do not repeat between levels.
  int choices_ = 0;
  std::size_t made_ = 0;
};

// These names must equal what Typed builds, because Compare matches them as text. A new value type
// needs its case here, or it reads as a group.
std::string TypeName(core::ValueType type) {
  switch (type) {
    case core::ValueType::kGroup:
      return "";
    case core::ValueType::kString:
      return "xs:string";
    case core::ValueType::kUnsignedInt:
      return "xs:unsignedInt";
    case core::ValueType::kUnsignedByte:
      return "xs:unsignedByte";
    case core::ValueType::kUnsignedLong:
      return "xs:unsignedLong";
    case core::ValueType::kDate:
      return "xs:date";
    case core::ValueType::kInt:
      return "xs:int";
    case core::ValueType::kInteger:
      return "xs:integer";
    case core::ValueType::kDateTime:
      return "xs:dateTime";
  }
  return "";
}

// Copies the rule and its children recursively. Choice numbers are taken as they stand and need
// not agree with the reader's, since Compare goes by the names sharing a number.
Node FromDescription(const core::LayoutRule& rule) {
  Node node;
  node.name = rule.name;
  node.min = rule.min;
  node.max = rule.max;
  node.type = TypeName(rule.type);
  node.minLength = rule.minLength;
  node.maxLength = rule.maxLength;
  node.length = rule.length;
  node.totalDigits = rule.totalDigits;
  node.pattern = rule.pattern;
  node.enumeration = rule.enumeration;
  node.hasId = rule.hasId;
  node.signature = rule.signature;
  node.choice = rule.choice;
  node.requiredChoices.insert(rule.requiredChoices.begin(), rule.requiredChoices.end());
  for (const core::LayoutRule& c : rule.children) node.children.push_back(FromDescription(c));
  return node;
}

// Gives "[0..1]" or "[1..*]"; the text serves both for the comparison and for the report.
std::string Occurrence(const Node& n) {
  return "[" + std::to_string(n.min) + ".." + (n.max < 0 ? "*" : std::to_string(n.max)) + "]";
}

std::string Facet(int value) {
  return value < 0 ? "nenhum" : std::to_string(value);
}

// The names of the siblings sharing `child`'s choice, among the names both sides have, and
// whether one of them must appear.
std::string ChoiceOf(const Node& parent, const Node& child, const std::set<std::string>& common) {
  // Describes a choice by its members, as the numbers on each side are assigned independently:
  // number 7 in the schema and 2 in the description agree when both cover the same names. Siblings
  // on one side only are left out, because they are already reported as elements.
  if (child.choice == 0) return "fora de escolha";
  std::string names;
  for (const Node& c : parent.children)
    if (c.choice == child.choice && common.count(c.name) > 0) names += (names.empty() ? "" : " | ") + c.name;
  return (parent.requiredChoices.count(child.choice) > 0 ? "escolha obrigatória (" : "escolha (") +
         names + ")";
}

// Keeps the given order, so "1|2" and "2|1" count as different.
std::string Joined(const std::vector<std::string>& codes) {
  std::string out;
  for (const std::string& c : codes) out += (out.empty() ? "" : "|") + c;
  return out.empty() ? "nenhum" : out;
}

void Compare(const std::string& path, const Node& schema, const Node& description,
             std::vector<LayoutDifference>& out) {
  auto differ = [&](const std::string& what, const std::string& s, const std::string& d) {
    if (s != d) out.push_back({path, what, s, d});
  };
  // The parent has by then compared presence, order, occurrence and choice, so only the inner
  // shape is skipped.
  if (schema.signature || description.signature) return;  // the signature's own shape is fixed
  differ("tipo", schema.type.empty() ? "grupo" : schema.type,
         description.type.empty() ? "grupo" : description.type);
  differ("minLength", Facet(schema.minLength), Facet(description.minLength));
  differ("maxLength", Facet(schema.maxLength), Facet(description.maxLength));
  differ("length", Facet(schema.length), Facet(description.length));
  differ("totalDigits", Facet(schema.totalDigits), Facet(description.totalDigits));
  differ("pattern", schema.pattern.empty() ? "nenhum" : schema.pattern,
         description.pattern.empty() ? "nenhum" : description.pattern);
  differ("enum", Joined(schema.enumeration), Joined(description.enumeration));
  differ("@id", schema.hasId ? "presente" : "ausente", description.hasId ? "presente" : "ausente");

  std::set<std::string> inSchema, inDescription, common;
  for (const Node& c : schema.children) inSchema.insert(c.name);
  for (const Node& c : description.children) inDescription.insert(c.name);
  // An element on one side only gives a single difference; nothing below it is compared.
  for (const Node& c : schema.children)
    if (inDescription.count(c.name) == 0) out.push_back({path + "/" + c.name, "elemento", "presente", "ausente"});
    else common.insert(c.name);
  for (const Node& c : description.children)
    if (inSchema.count(c.name) == 0) out.push_back({path + "/" + c.name, "elemento", "ausente", "presente"});
  // Order is judged on shared names only. With A, B, C against A, C both sides read "A, C", so the
  // missing B is not reported again as a change of order.
  std::string orderS, orderD;
  for (const Node& c : schema.children)
    if (common.count(c.name) > 0) orderS += (orderS.empty() ? "" : ", ") + c.name;
  for (const Node& c : description.children)
    if (common.count(c.name) > 0) orderD += (orderD.empty() ? "" : ", ") + c.name;
  differ("ordem", orderS, orderD);
  for (const Node& s : schema.children) {
    if (common.count(s.name) == 0) continue;
    // Dereferencing is valid because a name in `common` is known to be among the description's
    // children. Pairing by name also lets comparison continue when the order differs.
    const Node& d = *std::find_if(description.children.begin(), description.children.end(),
                                  [&](const Node& c) { return c.name == s.name; });
    const std::string at = path + "/" + s.name;
    if (Occurrence(s) != Occurrence(d)) out.push_back({at, "ocorrência", Occurrence(s), Occurrence(d)});
    const std::string choiceS = ChoiceOf(schema, s, common);
    const std::string choiceD = ChoiceOf(description, d, common);
    if (choiceS != choiceD) out.push_back({at, "escolha", choiceS, choiceD});
    Compare(at, s, d, out);
  }
}

}  // namespace

std::vector<LayoutDifference> CompareWithSchema(const core::LayoutRule& description,
                                                const std::string& schemaFile) {
  const auto doc = core::TXMLDocument::LoadFromFile(schemaFile);
  xmlNodePtr schema = doc->RootElement();
  if (!IsXs(schema, "schema")) throw Error("'" + schemaFile + "' não é um esquema XML");
  // `doc` must stay alive during this line, as the reader follows pointers into it; the resulting
  // tree holds its own strings.
  const Node fromSchema = SchemaReader(schema).Root();
  std::vector<LayoutDifference> out;
  // The root's own occurrence is not compared, because Compare checks occurrence only for
  // children.
  Compare("eFinanceira", fromSchema, FromDescription(description), out);
  return out;
}

std::string FindSchemaFile(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code error;
  // A folder that cannot be opened sets the error code instead of throwing; the loop is then
  // skipped and the result is "".
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  std::size_t seen = 0;
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (++seen > 100000) break;  // a folder tree, not a whole disk
    // Entries directly in the folder have depth 0. Those at depth 8 are still examined, but
    // folders among them are not entered.
    if (it.depth() >= 8) it.disable_recursion_pending();
    // The status is that of the entry itself, so a symbolic link with the right name is not a
    // regular file and is passed over. The first match in directory order wins, and that order is
    // unspecified.
    const fs::file_status st = it->symlink_status(error);
    if (fs::is_regular_file(st) && it->path().filename() == name) return it->path().string();
  }
  return "";
}

}  // namespace efin::validation
