// The authority's schema package: checked before libxml2 compiles it, compiled from its own
// folder only (nothing else is read), and its messages said in Portuguese.
#include "validator.h"
#include "schema_package.h"

#include "xml_chars.h"

#include "efinanceira.h"
#include "plain_words.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace efin::validation {
namespace {

constexpr std::string_view kSignatureNs = core::kSignatureNamespace;

using core::xmlchars::C;

}  // namespace


struct SchemaPackage::Compiled {
  xmlSchemaPtr schema = nullptr;
  std::vector<Finding> loadProblems;  // when the schema could not be compiled
  // Validation contexts used again, one per worker at a time: a new context makes a new
  // dictionary, and libxml2 seeds and frees each one under a lock of the whole process, which
  // held up every worker of a run of many files.
  std::mutex idleMutex;
  std::vector<xmlSchemaValidCtxtPtr> idle;

  xmlSchemaValidCtxtPtr Take() {
    {
      std::lock_guard<std::mutex> lock(idleMutex);
      if (!idle.empty()) {
        xmlSchemaValidCtxtPtr ctxt = idle.back();
        idle.pop_back();
        return ctxt;
      }
    }
    xmlSchemaValidCtxtPtr ctxt = xmlSchemaNewValidCtxt(schema);
    if (ctxt == nullptr) throw std::bad_alloc();
    return ctxt;
  }
  void Give(xmlSchemaValidCtxtPtr ctxt) {
    xmlSchemaSetValidStructuredErrors(ctxt, nullptr, nullptr);
    std::lock_guard<std::mutex> lock(idleMutex);
    idle.push_back(ctxt);
  }
  ~Compiled() {
    for (xmlSchemaValidCtxtPtr ctxt : idle) xmlSchemaFreeValidCtxt(ctxt);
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
  SchemaMessages messages{&out};
  messages.unsignedDocument = core::SignatureElement(xmlDocGetRootElement(doc)) == nullptr;
  xmlSchemaValidCtxtPtr valid = compiled->Take();
  xmlSchemaSetValidStructuredErrors(valid, CollectSchemaError, &messages);
  xmlSchemaValidateDoc(valid, doc);
  compiled->Give(valid);
  return out;
}

}  // namespace efin::validation
