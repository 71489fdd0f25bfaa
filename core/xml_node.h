#pragma once

#include "error.h"

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libxml/tree.h>

namespace efin::core {

// A failure of the document core: loading, saving, text shape, list positions.
class XmlError : public Error {
 public:
  using Error::Error;
};

// A value read while the document only reads (see `TXMLDocument::ReadingScope`) whose element
// or attribute is not there.
class AbsentValue : public XmlError {
 public:
  using XmlError::XmlError;
};

// A document that is not well-formed: the message names the line and column of the first error.
class ParseError : public XmlError {
 public:
  ParseError(const std::string& message, int line, int column)
      : XmlError(message), line_(line), column_(column) {}
  int Line() const { return line_; }
  int Column() const { return column_; }

 private:
  int line_, column_;
};

class TXMLNode;
class FileTarget;
class StagedFile;
struct SaveSink;

// libxml2 loads external entities through one process-wide loader. Ours is installed once and
// asks the loader the calling thread set with EntityLoaderScope (our parses refuse everything, a
// schema package reads its own folder only); a thread with none gets the loader that was there
// before, so other code's parses behave as they did. Threads that parse and one that compiles a
// schema package never trade loaders.
using EntityLoader = xmlParserInputPtr (*)(const char* url, const char* id,
                                           xmlParserCtxtPtr context);
class EntityLoaderScope {
 public:
  explicit EntityLoaderScope(EntityLoader loader);
  ~EntityLoaderScope();
  EntityLoaderScope(const EntityLoaderScope&) = delete;
  EntityLoaderScope& operator=(const EntityLoaderScope&) = delete;

 private:
  EntityLoader previous_;
};

// Initializes libxml2 and installs the loader above, once; the first call belongs on the main
// thread, before any other starts to parse.
void InitializeXml();

// Whether two namespaces are the same by URI (no namespace is the same only as none).
bool SameNamespace(xmlNsPtr a, xmlNsPtr b);

// Whether the NUL-terminated element or attribute name `text` is exactly `name`.
bool NameIs(const xmlChar* text, std::string_view name);

// An element as code beyond the document core holds it: compared, never reached into.
struct NodeKey {
  const void* at = nullptr;
  friend bool operator==(NodeKey, NodeKey) = default;
};
inline NodeKey KeyOf(const xmlNode* element) {
  return NodeKey{element};
}

// A new element named `name` in `parent`'s document and namespace, not yet linked; its name is
// shared through the document's dictionary when it has one.
xmlNodePtr NewElement(xmlNodePtr parent, std::string_view name);

// Throws XmlError naming `where` unless `text` is UTF-8 made only of characters XML 1.0 allows
// (no control character but tab, line feed and carriage return; no U+FFFE or U+FFFF).
void CheckXmlText(std::string_view text, std::string_view where);

// Owns one libxml2 document and every binding object made over its elements.
// Binding objects are found through each element's `_private` slot, so the same element always
// gives the same object; they are destroyed with the document or with their removed element.
// They live in one arena of the document, freed at once with it.
class TXMLDocument {
 public:
  // How a new document keeps its element names: shared in a dictionary of its own (a large
  // document holds a few dozen names, not one per element), or one copy per element (for many
  // small documents made on every core: libxml2 makes and frees each dictionary under a lock of
  // the whole process, which held up the other workers).
  enum class Names { kShared, kOwn };
  // A document with the declaration version="1.0" and a root `rootName` that declares
  // `namespaceUri` as its default namespace.
  TXMLDocument(std::string_view rootName, std::string_view namespaceUri,
               Names names = Names::kShared);
  // What loading does with white-space-only text: the bindings want it gone, except in a signed
  // document (a `Signature` among the root's children), which keeps the text exactly as it was
  // signed; kKeep keeps it in every document.
  enum class BlankText { kDrop, kKeep };
  // Parses `path` as it is read, with no network, no DTD loading, no entity substitution.
  // Throws XmlError when it is not a regular file, is larger than `maxBytes` or cannot be read,
  // and ParseError when it is not well-formed (an undeclared prefix included) or declares a
  // DOCTYPE, which the layout has none of.
  static std::unique_ptr<TXMLDocument> LoadFromFile(const std::string& path,
                                                    std::size_t maxBytes = kMaxFileBytes,
                                                    BlankText blanks = BlankText::kDrop);
  // The same, from a file resolved to be replaced later (see FileTarget).
  static std::unique_ptr<TXMLDocument> LoadFromFile(const FileTarget& file,
                                                    std::size_t maxBytes = kMaxFileBytes,
                                                    BlankText blanks = BlankText::kDrop);
  static std::unique_ptr<TXMLDocument> LoadFromMemory(std::string_view xml,
                                                      BlankText blanks = BlankText::kDrop);
  // Far above any real event file; callers that need more pass their own limit.
  static constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
  // Takes ownership of a parsed `doc`; `declaration` tells whether its file had one.
  static std::unique_ptr<TXMLDocument> Adopt(xmlDocPtr doc, bool declaration);
  ~TXMLDocument();
  TXMLDocument(const TXMLDocument&) = delete;
  TXMLDocument& operator=(const TXMLDocument&) = delete;

  xmlDocPtr Doc() const { return doc_; }
  xmlNodePtr RootElement() const;

  std::string Encoding() const;
  // Sets the encoding named by the declaration and used when saving ("" removes it).
  void SetEncoding(std::string_view encoding);

  // The whole document in its declared encoding (UTF-8 when none), with a declaration when it
  // was made new or its file had one.
  std::string SaveToString() const;
  // Writes beside `path` and renames into place, so a failure leaves any earlier file intact.
  // Throws XmlError when the file cannot be written.
  void SaveToFile(const std::string& path) const;
  // Replaces the file resolved before (see FileTarget::Replace).
  void SaveToFile(const FileTarget& file, bool singleLink = false) const;
  // The same, written but neither flushed nor in place (FileTarget::PutInPlace does both).
  StagedFile StageToFile(const FileTarget& file, bool singleLink = false) const;
  StagedFile StageToFile(FileTarget&& file, bool singleLink = false) const;  // takes its folder

  // Told of each value the bindings read or write while it watches a document: the element, and
  // the attribute's name ("" for the element's own text). Lets a caller map values back to where
  // they came from.
  class IValueObserver {
   public:
    virtual void Observed(xmlNodePtr element, std::string_view attribute) = 0;

   protected:
    ~IValueObserver() = default;
  };
  // While one lives, `observer` (not owned) watches the document; the one before comes back after.
  class ObserverScope {
   public:
    ObserverScope(TXMLDocument& doc, IValueObserver& observer) : doc_(doc), was_(doc.observer_) {
      doc.observer_ = &observer;
    }
    ~ObserverScope() { doc_.observer_ = was_; }
    ObserverScope(const ObserverScope&) = delete;
    ObserverScope& operator=(const ObserverScope&) = delete;

   private:
    TXMLDocument& doc_;
    IValueObserver* was_;
  };
  IValueObserver* Observer() const { return observer_; }

  // While one lives, reading a value whose element or attribute is missing throws AbsentValue
  // instead of adding it, so reading a loaded file leaves the document as the file holds it.
  class ReadingScope {
   public:
    explicit ReadingScope(TXMLDocument& doc) : doc_(doc), was_(doc.reading_) {
      doc.reading_ = true;
    }
    ~ReadingScope() { doc_.reading_ = was_; }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

   private:
    TXMLDocument& doc_;
    bool was_;
  };
  bool Reading() const { return reading_; }
  // Whether `node` belongs to a document being read.
  static bool ReadingAt(xmlNodePtr node) {
    const TXMLDocument* owner = Of(node);
    return owner != nullptr && owner->Reading();
  }

  // Frees `node` with its subtree and every binding object made over it. `node` must be unlinked.
  static void FreeSubtree(xmlNodePtr node);

  // Makes the binding object of `element`, an element of this document, in its arena.
  template <class T>
  T& MakeBinding(xmlNodePtr element);
  // Destroys a binding object made by MakeBinding; its memory goes with the arena.
  void DestroyBinding(TXMLNode& object);
  // Changes whenever elements of the document are freed or put before others, which ends what
  // the bindings remember of where children are.
  std::uint64_t Generation() const { return generation_; }
  void Restructured() { ++generation_; }

  // Where the last walks to children arrived: the path binding's walk to item k+1 of a list
  // starts at item k, and a child found after a long walk over its siblings (a group after
  // thousands of list items) is found again at once. Each holds while the generation it was
  // taken in lasts.
  struct ItemCursor {
    xmlNodePtr parent = nullptr;
    xmlNodePtr item = nullptr;
    int index = 0;  // among the children of `parent` named as `item`
    std::uint64_t generation = 0;
  };
  // A walk over fewer siblings is not worth remembering.
  static constexpr int kLongWalk = 16;
  // The remembered place among `parent`'s children named `name`, or null.
  const ItemCursor* FindCursor(xmlNodePtr parent, std::string_view name) const;
  // Remembers `item` as the `index`-th child of its name of `parent`, in place of `used` (what
  // FindCursor gave) or else of the cursor used least recently.
  void Remember(const ItemCursor* used, xmlNodePtr parent, xmlNodePtr item, int index);

  // Where the last walk by path to a group arrived: the rows of one group follow each other,
  // so the next row's walk starts there. It holds while its generation lasts.
  struct GroupCursor {
    xmlNodePtr from = nullptr;   // the walk's start
    const void* rule = nullptr;  // the description it walked by
    std::string path;            // the group's path from `from`
    std::vector<int> items;      // the item indices it used
    xmlNodePtr element = nullptr;
    const void* elementRule = nullptr;
    std::uint64_t generation = 0;
  };
  GroupCursor& LastGroup() { return lastGroup_; }
  // The name of the elements `rule` (a description's element) describes, in the document's
  // dictionary: looked up once per document rather than once per element made.
  const xmlChar* SharedName(const void* rule, std::string_view name);

  // The object that owns `node`'s document; null when none does.
  static TXMLDocument* Of(xmlNodePtr node) {
    return node->doc != nullptr ? static_cast<TXMLDocument*>(node->doc->_private) : nullptr;
  }

 private:
  explicit TXMLDocument(xmlDocPtr doc);
  // Writes the whole document into `sink`; throws XmlError when it cannot.
  void Serialize(SaveSink& sink) const;
  // The same into the file `fd`, for FileTarget.
  int WriteTo(int fd) const;
  xmlDocPtr doc_;
  bool declaration_ = true;
  bool reading_ = false;
  std::uint64_t generation_ = 0;
  std::array<ItemCursor, 8> itemCursors_{};
  GroupCursor lastGroup_;
  std::unordered_map<const void*, const xmlChar*> sharedNames_;
  IValueObserver* observer_ = nullptr;
  // The binding objects; the destructor destroys them before it frees the tree.
  std::pmr::monotonic_buffer_resource arena_{std::size_t{16} << 10};
  std::vector<TXMLNode*> bindings_;  // in the order made; null once destroyed
};

// Returns the binding object of `element`, making a `T` on first access. Throws XmlError when
// the element already has an object of another class.
template <class T>
T& Bind(xmlNodePtr element);

// A thin typed view over one element: reads and writes go straight to the tree.
class TXMLNode {
 public:
  explicit TXMLNode(xmlNodePtr element) : node_(element) {}
  virtual ~TXMLNode() = default;
  TXMLNode(const TXMLNode&) = delete;
  TXMLNode& operator=(const TXMLNode&) = delete;

  xmlNodePtr DOMNode() const { return node_; }
  TXMLDocument& OwnerDocument() const;
  std::string LocalName() const;
  std::string NamespaceURI() const;

  // The element's own text: an empty text node is added first when it has no children; throws
  // XmlError unless it then holds exactly one text or CDATA child.
  std::string Text() { return ElementText(node_); }
  void SetText(std::string_view value) { SetElementText(node_, value); }
  static std::string ElementText(xmlNodePtr element);
  static void SetElementText(xmlNodePtr element, std::string_view value);

  // Attributes have no namespace; a missing one is created empty when read. Values are checked
  // as element text is.
  std::string AttributeText(std::string_view name);
  void SetAttributeText(std::string_view name, std::string_view value);

 protected:
  // First child in this element's namespace named `name`; appended, empty, when absent.
  xmlNodePtr ChildElement(std::string_view name);
  template <class T>
  T& ChildNode(std::string_view name) {
    return Bind<T>(ChildElement(name));
  }

  std::string ChildText(std::string_view name);
  void SetChildText(std::string_view name, std::string_view value);
  // Reads keep the low 32 bits of a 64-bit parse; writes store the bits as a signed number.
  uint32_t ChildUInt32(std::string_view name);
  void SetChildUInt32(std::string_view name, uint32_t value);
  // Reads keep the low 8 bits of a 32-bit parse.
  uint8_t ChildByte(std::string_view name);
  void SetChildByte(std::string_view name, uint8_t value);
  int64_t ChildInt64(std::string_view name);
  void SetChildInt64(std::string_view name, int64_t value);

 private:
  friend class TXMLDocument;
  xmlNodePtr node_;
  std::size_t slot_ = kNotInArena;  // its place among its document's bindings
  static constexpr std::size_t kNotInArena = static_cast<std::size_t>(-1);
};

template <class T>
T& TXMLDocument::MakeBinding(xmlNodePtr element) {
  void* memory = arena_.allocate(sizeof(T), alignof(T));
  bindings_.push_back(nullptr);  // its place, taken before the object exists
  T* made = nullptr;
  try {
    made = new (memory) T(element);
  } catch (...) {
    bindings_.pop_back();
    throw;
  }
  made->slot_ = bindings_.size() - 1;
  bindings_.back() = made;
  element->_private = static_cast<TXMLNode*>(made);
  return *made;
}

template <class T>
T& Bind(xmlNodePtr element) {
  if (element->_private == nullptr) {
    if (TXMLDocument* owner = TXMLDocument::Of(element)) return owner->MakeBinding<T>(element);
    auto* made = new T(element);  // an element of no document of ours
    element->_private = static_cast<TXMLNode*>(made);
    return *made;
  }
  auto* bound = dynamic_cast<T*>(static_cast<TXMLNode*>(element->_private));
  if (bound == nullptr)
    throw XmlError("element '" + std::string(reinterpret_cast<const char*>(element->name)) +
                   "' is bound to another class");
  return *bound;
}

}  // namespace efin::core
