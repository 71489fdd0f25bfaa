// Reading documents from files and memory (with no network, no DTD, no entity substitution) and
// writing them back: the parse and the serialization of the core.
#include "xml_node.h"
#include "xml_chars.h"

#include "xml_find.h"
#include "file_target.h"

#include "number_parse.h"
#include "utf8.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/globals.h>
#include <libxml/xmlsave.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

namespace efin::core {
namespace {

using xmlchars::C;
using xmlchars::X;

bool IsBlank(const xmlChar* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

// What one parse noticed beyond libxml2's own result: its first error, a DOCTYPE, and whether
// blank text was dropped.
struct ParseState {
  bool errorSet = false;
  int line = 0, column = 0;
  std::string message;
  int doctypeLine = 0;  // > 0: the document declares a DOCTYPE there
  bool droppedBlanks = false;
};

ParseState& StateOf(void* context) {
  return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

// White space that only lays out the file is not data: as each element closes, its blank text
// children go, so the whole tree is cleaned in the parse's one pass.
void EndElementDroppingBlanks(void* context, const xmlChar* localName, const xmlChar* prefix,
                              const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  if (ctxt->node != nullptr) {
    for (xmlNodePtr c = ctxt->node->children; c != nullptr;) {
      xmlNodePtr next = c->next;
      if (c->type == XML_TEXT_NODE && IsBlank(c->content)) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
        StateOf(context).droppedBlanks = true;
      }
      c = next;
    }
  }
  xmlSAX2EndElementNs(context, localName, prefix, uri);
}

// The layout has no DOCTYPE, and a DTD is where a document could declare its own IDs, defaults
// and entities: the parse stops at the declaration.
void RefuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  StateOf(context).doctypeLine = std::max(1, xmlSAX2GetLineNumber(context));
  xmlStopParser(ctxt);
}

// Entities and DTDs are never fetched from outside: the event files need none.
xmlParserInputPtr RefuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

thread_local EntityLoader tEntityLoader = nullptr;
xmlExternalEntityLoader gLoaderBefore = nullptr;  // what others' parses keep using

xmlParserInputPtr ThreadEntityLoader(const char* url, const char* id, xmlParserCtxtPtr context) {
  if (tEntityLoader != nullptr) return tEntityLoader(url, id, context);
  return gLoaderBefore != nullptr ? gLoaderBefore(url, id, context) : nullptr;
}

// The parser's messages are not printed; the first error is kept for the exception.
// The parser's first error in words a clerk reads; the element or entity it names is kept.
std::string PortugueseParseMessage(const xmlError& error) {
  // Shown raw here; whoever prints it escapes it for its terminal.
  const std::string name = error.str1 != nullptr ? std::string(error.str1).substr(0, 80) : "";
  const std::string quoted = name.empty() ? std::string() : " '" + name + "'";
  switch (error.code) {
    case XML_ERR_DOCUMENT_EMPTY:
      return "o arquivo está vazio ou não começa por um elemento XML";
    case XML_ERR_DOCUMENT_START:
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_EXTRA_CONTENT:
      return error.code == XML_ERR_DOCUMENT_END || error.code == XML_ERR_EXTRA_CONTENT
                 ? "há conteúdo depois do fim do elemento raiz"
                 : "o documento não começa por um elemento ('<' esperado)";
    case XML_ERR_TAG_NAME_MISMATCH:
      return "a marca de fechamento não corresponde à de abertura" + quoted;
    case XML_ERR_TAG_NOT_FINISHED:
      return "o arquivo terminou antes de fechar o elemento" + quoted;
    case XML_ERR_GT_REQUIRED:
      return "falta '>' para fechar a marca" + quoted;
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY:
      return "a entidade" + quoted + " não é definida (use &amp; para o caractere &)";
    case XML_ERR_ENTITYREF_SEMICOL_MISSING:
      return "falta ';' depois de uma referência começada por '&' (use &amp; para o caractere &)";
    case XML_ERR_ATTRIBUTE_REDEFINED:
      return "o atributo" + quoted + " aparece duas vezes na mesma marca";
    case XML_ERR_ATTRIBUTE_NOT_STARTED:
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    case XML_ERR_STRING_NOT_STARTED:
    case XML_ERR_STRING_NOT_CLOSED:
      return "o valor de um atributo deve estar entre aspas";
    case XML_ERR_LT_IN_ATTRIBUTE:
      return "um valor de atributo não pode conter '<' (use &lt;)";
    case XML_NS_ERR_UNDEFINED_NAMESPACE:
      return "o prefixo de namespace" + quoted + " não é declarado";
    case XML_ERR_INVALID_CHAR:
    case XML_ERR_INVALID_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_HEX_CHARREF:
      return "caractere que o XML não admite";
    case XML_ERR_INVALID_ENCODING:
      return "o texto não está na codificação declarada (UTF-8 esperado)";
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_UNKNOWN_ENCODING:
      return "codificação desconhecida" + quoted;
    case XML_ERR_NAME_REQUIRED:
      return "nome de elemento inválido ou '<' solto no texto (use &lt;)";
    case XML_ERR_LTSLASH_REQUIRED:
      return "marca de fechamento esperada";
    default:
      return "erro de sintaxe XML (código " + std::to_string(error.code) + ")";
  }
}

void KeepFirstError(void* context, xmlErrorPtr error) {
  ParseState& first = StateOf(context);
  if (first.errorSet || error == nullptr || error->level < XML_ERR_ERROR) return;
  first.errorSet = true;
  first.line = error->line;
  first.column = error->int2;
  first.message = PortugueseParseMessage(*error);
}

// Whether the raw bytes of a file open with an XML declaration, in any of the encodings
// libxml2 reads (a byte-order mark and the zero bytes of UTF-16 are skipped).
bool StartsWithDeclaration(std::string_view head) {
  for (std::string_view bom : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
    if (head.substr(0, bom.size()) == bom) {
      head.remove_prefix(bom.size());
      break;
    }
  }
  std::string ascii;
  for (char c : head.substr(0, 24))
    if (c != '\0') ascii.push_back(c);
  return ascii.size() >= 6 && ascii.compare(0, 5, "<?xml") == 0 &&
         (ascii[5] == ' ' || ascii[5] == '\t' || ascii[5] == '\r' || ascii[5] == '\n');
}

// Where one parse takes its bytes from: a file descriptor or a block of memory, read as the
// parser asks, never beyond `maxBytes`. Keeps the first bytes to tell whether a declaration
// opens the document.
struct ParseSource {
  int fd = -1;
  std::string_view memory;
  std::size_t maxBytes = 0;
  std::size_t total = 0;
  bool tooLarge = false;
  bool readFailed = false;
  std::string head;

  static int Read(void* context, char* buffer, int length) {
    auto* self = static_cast<ParseSource*>(context);
    ssize_t n = 0;
    if (self->fd >= 0) {
      do {
        n = read(self->fd, buffer, static_cast<std::size_t>(length));
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        self->readFailed = true;
        return -1;
      }
    } else {
      n = static_cast<ssize_t>(std::min(self->memory.size(), static_cast<std::size_t>(length)));
      std::memcpy(buffer, self->memory.data(), static_cast<std::size_t>(n));
      self->memory.remove_prefix(static_cast<std::size_t>(n));
    }
    self->total += static_cast<std::size_t>(n);
    if (self->total > self->maxBytes) {  // the file grew while it was read
      self->tooLarge = true;
      return -1;
    }
    if (self->head.size() < 32)
      self->head.append(buffer,
                        std::min<std::size_t>(static_cast<std::size_t>(n), 32 - self->head.size()));
    return static_cast<int>(n);
  }
  static int Close(void*) { return 0; }

  // Back to the first byte, for a second parse of the same source.
  bool Rewind() {
    if (fd >= 0) {
      if (lseek(fd, 0, SEEK_SET) != 0) return false;
    } else {
      memory = whole;
    }
    total = 0;
    tooLarge = readFailed = false;
    head.clear();
    return true;
  }
  std::string_view whole;  // all of `memory`
};

// Parses what `source` gives, pulled in chunks by libxml2. Its process-wide entity loader is
// held for this parse only; errors go to this parse's own handler. `droppedBlanks` tells whether
// blank text was dropped.
// One parser context per thread, used again for each document it parses: a new context makes a
// new dictionary, and libxml2 seeds each one under a lock of the whole process, which held up
// every worker of a run of many files. For the same lock the document shares no dictionary with
// the context (XML_PARSE_NODICT): libxml2 counts each reference to a dictionary, and each
// release, under it.
struct ThreadParser {
  xmlParserCtxtPtr ctxt = nullptr;
  ~ThreadParser() {
    if (ctxt != nullptr) xmlFreeParserCtxt(ctxt);
  }
};

std::unique_ptr<TXMLDocument> ParseOnce(ParseSource& source, const std::string& name,
                                        bool dropBlankText, bool* droppedBlanks) {
  // libxml2 sets itself up once, before any context: two threads making their first contexts at
  // once would each set up its globals.
  InitializeXml();
  thread_local ThreadParser parser;
  if (parser.ctxt == nullptr) parser.ctxt = xmlNewParserCtxt();
  xmlParserCtxtPtr ctxt = parser.ctxt;
  if (ctxt == nullptr) throw std::bad_alloc();
  ctxt->sax->endElementNs = dropBlankText ? EndElementDroppingBlanks : xmlSAX2EndElementNs;
  ctxt->sax->internalSubset = RefuseDoctype;
  ParseState state;
  ctxt->sax->serror = KeepFirstError;
  ctxt->_private = &state;
  xmlDocPtr doc = nullptr;
  {
    const EntityLoaderScope refuse(RefuseExternalEntity);
    doc = xmlCtxtReadIO(
        ctxt, &ParseSource::Read, &ParseSource::Close, &source, nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOXINCNODE |
            XML_PARSE_NODICT);
  }
  const bool wellFormed = ctxt->wellFormed != 0 && ctxt->nsWellFormed != 0;
  ctxt->_private = nullptr;
  if (doc == nullptr || !wellFormed || state.doctypeLine > 0 || source.tooLarge ||
      source.readFailed || xmlDocGetRootElement(doc) == nullptr) {
    if (doc != nullptr) xmlFreeDoc(doc);
    if (source.tooLarge)
      throw XmlError("'" + name + "' tem mais de " + std::to_string(source.maxBytes) + " bytes");
    if (source.readFailed) throw XmlError("não foi possível ler '" + name + "'");
    if (state.doctypeLine > 0)
      throw ParseError("o documento tem uma declaração DOCTYPE (linha " +
                           std::to_string(state.doctypeLine) +
                           "), que o leiaute do e-Financeira não admite",
                       state.doctypeLine, 0);
    if (state.errorSet)
      throw ParseError("XML mal formado na linha " + std::to_string(state.line) + ", coluna " +
                           std::to_string(state.column) + ": " + state.message,
                       state.line, state.column);
    throw ParseError("XML mal formado: o arquivo não tem elemento raiz", 0, 0);
  }
  if (droppedBlanks != nullptr) *droppedBlanks = state.droppedBlanks;
  return TXMLDocument::Adopt(doc, StartsWithDeclaration(source.head));
}

bool IsSignedDocument(xmlDocPtr doc) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  for (xmlNodePtr c = root != nullptr ? root->children : nullptr; c != nullptr; c = c->next)
    if (c->type == XML_ELEMENT_NODE && c->ns != nullptr && c->ns->href != nullptr &&
        xmlStrEqual(c->ns->href, X(kSignatureNamespace.data())) &&
        xmlStrEqual(c->name, X("Signature")))
      return true;
  return false;
}

// A signed document keeps every byte that was signed: when blank text was dropped from one, it
// is read again with its blank text (the cost of a second parse falls on signed files only).
std::unique_ptr<TXMLDocument> Parse(ParseSource& source, const std::string& name,
                                    bool dropBlankText = true) {
  bool dropped = false;
  auto doc = ParseOnce(source, name, dropBlankText, &dropped);
  if (!dropped || !IsSignedDocument(doc->Doc())) return doc;
  doc.reset();
  if (!source.Rewind()) throw XmlError("não foi possível ler '" + name + "'");
  return ParseOnce(source, name, false, nullptr);
}

}  // namespace

// Where a serialized document goes: a string, or a file descriptor written in blocks of up to
// kBlock bytes as the serializer fills them, so a large document is never held whole in memory
// twice and a small one is written at once.
struct SaveSink {
  static constexpr std::size_t kBlock = 64 * 1024;
  std::string* text = nullptr;
  int fd = -1;
  int error = 0;  // errno of a failed write
  std::string pending;  // for `fd`: what is not yet written
  std::size_t total = 0;
  bool tooLarge = false;  // past what a reader of these files reads (TXMLDocument::kMaxFileBytes)

  bool Write(const char* data, std::size_t length) {
    total += length;
    if (fd >= 0 && total > TXMLDocument::kMaxFileBytes) {
      tooLarge = true;
      return false;
    }
    if (text != nullptr) {
      text->append(data, length);
      return true;
    }
    pending.append(data, length);
    return pending.size() < kBlock || Drain();
  }
  // Writes what is pending; false (with `error`) when the descriptor refuses it.
  bool Drain() {
    const bool ok = WriteOut(pending.data(), pending.size());
    pending.clear();
    return ok;
  }
  bool WriteOut(const char* data, std::size_t length) {
    while (length > 0) {
      const ssize_t n = write(fd, data, length);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      data += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }
  static int WriteCallback(void* context, const char* data, int length) {
    return static_cast<SaveSink*>(context)->Write(data, static_cast<std::size_t>(length)) ? length
                                                                                          : -1;
  }
  static int CloseCallback(void*) { return 0; }
};

EntityLoaderScope::EntityLoaderScope(EntityLoader loader) : previous_(tEntityLoader) {
  InitializeXml();
  tEntityLoader = loader;
}

EntityLoaderScope::~EntityLoaderScope() {
  tEntityLoader = previous_;
}

void InitializeXml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    gLoaderBefore = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(ThreadEntityLoader);
  });
}

std::unique_ptr<TXMLDocument> TXMLDocument::LoadFromMemory(std::string_view xml, BlankText blanks) {
  ParseSource source;
  source.memory = source.whole = xml;
  source.maxBytes = xml.size();
  return Parse(source, "memory", blanks == BlankText::kDrop);
}

namespace {
// Parses the plain file open at `fd` (closed here), named `path` in messages; `known`, when
// given, is its status as just read.
std::unique_ptr<TXMLDocument> ParseFd(int fd, const std::string& path, std::size_t maxBytes,
                                      TXMLDocument::BlankText blanks,
                                      const struct stat* known = nullptr) {
  const struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (known != nullptr)
    st = *known;
  else if (fstat(fd, &st) != 0)
    st.st_mode = 0;
  if (!S_ISREG(st.st_mode)) throw XmlError("'" + path + "' não é um arquivo comum");
  if (static_cast<unsigned long long>(st.st_size) > maxBytes)
    throw XmlError("'" + path + "' tem mais de " + std::to_string(maxBytes) + " bytes");
  ParseSource source;
  source.fd = fd;
  source.maxBytes = maxBytes;
  return Parse(source, path, blanks == TXMLDocument::BlankText::kDrop);
}
}  // namespace

std::unique_ptr<TXMLDocument> TXMLDocument::LoadFromFile(const std::string& path,
                                                         std::size_t maxBytes, BlankText blanks) {
  // Only plain files are read: a device or a pipe could give bytes without end, or block.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw XmlError("não foi possível abrir '" + path + "'");
  if (!S_ISREG(st.st_mode)) throw XmlError("'" + path + "' não é um arquivo comum");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw XmlError("não foi possível abrir '" + path + "'");
  return ParseFd(fd, path, maxBytes, blanks);
}

std::unique_ptr<TXMLDocument> TXMLDocument::LoadFromFile(const FileTarget& file,
                                                         std::size_t maxBytes, BlankText blanks) {
  struct stat st {};
  const int fd = file.OpenForReading(&st);
  return ParseFd(fd, file.Shown(), maxBytes, blanks, &st);
}

namespace {
void SayNothing(void*, const char*, ...) {}
void SayNothingStructured(void*, xmlErrorPtr) {}

// libxml2 prints its own failures (an "I/O error : flush error" of a full disk) on standard error
// unless told not to; the caller reports them once, in its own words. Per thread, put back after.
class QuietLibxml {
 public:
  QuietLibxml()
      : generic_(xmlGenericError),
        genericContext_(xmlGenericErrorContext),
        structured_(xmlStructuredError),
        structuredContext_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, SayNothing);
    xmlSetStructuredErrorFunc(nullptr, SayNothingStructured);
  }
  ~QuietLibxml() {
    xmlSetGenericErrorFunc(genericContext_, generic_);
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
  }
  QuietLibxml(const QuietLibxml&) = delete;
  QuietLibxml& operator=(const QuietLibxml&) = delete;

 private:
  xmlGenericErrorFunc generic_;
  void* genericContext_;
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
};
}  // namespace

void TXMLDocument::Serialize(SaveSink& sink) const {
  const QuietLibxml quiet;
  // A declaration is written as the document had it: libxml2 writes it when it names an
  // encoding; without one the text is UTF-8, XML's default, and the declaration names none.
  const bool libxmlDeclares = declaration_ && doc_->encoding != nullptr;
  const char* encoding = doc_->encoding != nullptr ? C(doc_->encoding) : "UTF-8";
  const auto cannot = [&sink] {
    if (sink.tooLarge)
      throw XmlError("o documento teria mais de " +
                     std::to_string(TXMLDocument::kMaxFileBytes >> 20) +
                     " MiB, mais do que o programa lê de volta; nada foi escrito");
    if (sink.error != 0) throw XmlError(SystemError(sink.error));
    throw XmlError("o documento não pode ser escrito na sua codificação");
  };
  if (declaration_ && !libxmlDeclares) {
    std::string head = "<?xml version=\"";
    head += doc_->version != nullptr ? C(doc_->version) : "1.0";
    head += "\"";
    if (doc_->standalone == 1) head += " standalone=\"yes\"";
    if (doc_->standalone == 0) head += " standalone=\"no\"";
    head += "?>\n";
    if (!sink.Write(head.data(), head.size())) cannot();
  }
  xmlSaveCtxtPtr save = xmlSaveToIO(&SaveSink::WriteCallback, &SaveSink::CloseCallback, &sink,
                                    encoding, libxmlDeclares ? 0 : XML_SAVE_NO_DECL);
  if (save == nullptr) cannot();
  const long written = xmlSaveDoc(save, doc_);
  const int closed = xmlSaveClose(save);  // flushes what is still buffered
  if (written < 0 || closed < 0 || sink.error != 0 || !sink.Drain()) cannot();
}

std::string TXMLDocument::SaveToString() const {
  std::string out;
  SaveSink sink;
  sink.text = &out;
  Serialize(sink);
  return out;
}

void TXMLDocument::SaveToFile(const std::string& path) const {
  // A link named here is followed now: what it points at is replaced, not the link.
  SaveToFile(FileTarget::Resolve(path));
}

int TXMLDocument::WriteTo(int fd) const {
  SaveSink sink;
  sink.fd = fd;
  Serialize(sink);
  return 0;
}

void TXMLDocument::SaveToFile(const FileTarget& file, bool singleLink) const {
  file.Replace([this](int fd) { return WriteTo(fd); }, singleLink);
}

StagedFile TXMLDocument::StageToFile(const FileTarget& file, bool singleLink) const {
  return file.Stage([this](int fd) { return WriteTo(fd); }, singleLink);
}

StagedFile TXMLDocument::StageToFile(FileTarget&& file, bool singleLink) const {
  return std::move(file).Stage([this](int fd) { return WriteTo(fd); }, singleLink);
}

}  // namespace efin::core
