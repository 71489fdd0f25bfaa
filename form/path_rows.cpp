/*
 * Builds the rows that tie a form's tables to elements of the event's XML, each row carrying
 * closures that write, read, add or count at one path. A path is looked up in the layout
 * description while its row is built, and the same full path, event element first, is then
 * captured for use on a document. Value rows hold a cleaning rule with their write and read; list
 * rows hold a count and the rows of one item. The item indices passed to a closure choose which
 * repeated element on the way is meant.
 */
#include "path_rows.h"

#include "efinanceira.h"
#include "number_parse.h"
#include "path_binding.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace efin {
namespace {
// A row of one value: where it goes and how it is cleaned; the caller says how it is written.
FormRow ValueRow(std::string_view table, std::string_view key, const std::string& path,
                 const CleaningRule& cleaning) {
  FormRow row;
  row.table = table;
  row.key = key;
  row.path = path;
  row.cleaning = cleaning;
  return row;
}
}  // namespace

PathRows::PathRows(const core::LayoutRule& root, std::string event, std::string ns)
    : root_(&root), event_(std::move(event)), ns_(std::move(ns)) {
  // Uses the member, not the parameter, which the initialiser list has already moved from.
  core::RuleAtPath(root, event_);  // the event is the description's
}

// The node handed to the rows is the document's root element, one level above the event, which is
// why Full puts the event's name in front of each path.
EventBinding PathRows::Binding() const {
  return {event_, ns_,
          [](core::TXMLDocument& doc) -> core::TXMLNode& {
            return core::Bind<core::TXMLNode>(doc.RootElement());
          },
          root_};
}

const core::LayoutRule& PathRows::Rule(const std::string& path) const {
  return core::RuleAtPath(*root_, Full(path));
}

int PathRows::MaxLength(const std::string& path) const {
  return DescribedMaxLength(Rule(path));
}

// Zero counts as not given, and the first limit found wins: with maxLength and length at 0 and
// totalDigits at 14 the answer is 14. A date has 10 characters, as in 2024-01-31.
int DescribedMaxLength(const core::LayoutRule& rule) {
  if (rule.maxLength > 0) return rule.maxLength;
  if (rule.length > 0) return rule.length;
  if (rule.totalDigits > 0) return rule.totalDigits;
  if (rule.type == core::ValueType::kDate) return 10;
  return -1;
}

FormRow PathRows::Field(std::string_view table, std::string_view key, char kind,
                        const std::string& path) const {
  return Field(table, key, kind, MaxLength(path), path);
}

FormRow PathRows::TextList(std::string_view control, std::string_view caption,
                           const std::string& path, std::string_view table, std::string_view key,
                           char kind) const {
  return TextList(control, caption, path, table, key, kind, MaxLength(path));
}

FormRow PathRows::Id(std::string_view table, std::string_view key, char kind, int maxLength) const {
  // The id is an attribute and "@id" is no element path, so the check here is the event rule's
  // hasId instead of a lookup of the path.
  if (!core::RuleAtPath(*root_, event_).hasId)
    throw std::logic_error("the event " + event_ + " has no id");
  FormRow row = ValueRow(table, key, "@id", CleaningRule{kind, maxLength});
  // The closures copy the description's pointer and the event's name rather than capture `this`,
  // so the rows may outlive this PathRows but not the description.
  const core::LayoutRule* root = root_;
  const std::string event = event_;
  auto element = [root, event](core::TXMLNode& node) -> core::TXMLNode& {
    return core::Bind<core::TXMLNode>(core::ElementAtPath(node.DOMNode(), *root, event, {}));
  };
  row.write = [element](core::TXMLNode& node, Items, const std::string& text) {
    element(node).SetAttributeText("id", text);
  };
  row.read = [element](core::TXMLNode& node, Items) { return element(node).AttributeText("id"); };
  return row;
}

CleaningRule CleaningOf(const core::LayoutRule& rule, char kind, int maxLength) {
  CleaningRule out{kind, maxLength, rule.kind, !rule.typed.empty()};
  // Here -1 means no cut. A kind other than plain text drops the caller's maxLength even when
  // ByKind does not hold; plain text goes on to the test below, where a field with an enumeration
  // loses a limit of 60 and free text keeps it.
  if (out.ByKind() || rule.kind != core::ValueKind::kText) {
    out.maxLength = -1;
    return out;
  }
  // A code, a number, a date or a value of a fixed form is never cut: "Validar" names it.
  if (rule.type == core::ValueType::kDate || rule.IsNumber() || !rule.pattern.empty() ||
      !rule.enumeration.empty())
    out.maxLength = -1;
  return out;
}


FormRow PathRows::Field(std::string_view table, std::string_view key, char kind, int maxLength,
                        const std::string& path) const {
  const core::LayoutRule& rule = Rule(path);
  if (rule.type == core::ValueType::kGroup)
    throw std::logic_error("the path " + path + " names a group, not a value");
  const bool number = rule.IsNumber();
  FormRow row = ValueRow(table, key, path, CleaningOf(rule, kind, maxLength));
  row.readsNumber = number;
  const core::LayoutRule* root = root_;
  const std::string full = Full(path);
  // An absent element (or group) reads as empty, as "1.Novo" leaves out a value nobody chose;
  // "Validar" names what the edition requires.
  row.write = [root, full, number](core::TXMLNode& node, Items items, const std::string& text) {
    // The element is reached before the text is parsed, so a number that fails to convert throws
    // with its place in the document already made. Original does these steps the other way round.
    xmlNodePtr e = core::ElementAtPath(node.DOMNode(), *root, full, items);
    core::TXMLNode::SetElementText(e, number ? std::to_string(ParseInt64(text)) : text);
  };
  row.read = [root, full](core::TXMLNode& node, Items items) {
    std::string text;
    try {
      text = core::TXMLNode::ElementText(core::ElementAtPath(node.DOMNode(), *root, full, items));
    } catch (const core::AbsentValue&) {
      return text;
    }
    // A number left empty reads as empty, as "1.Novo" wrote it: "Validar" names it there.
    return text;
  };
  return row;
}

FormRow PathRows::Original(std::string_view table, std::string_view key, char kind,
                           int maxLength, const std::string& path,
                           const std::string& number) const {
  const core::LayoutRule& rule = Rule(path);
  if (rule.type == core::ValueType::kGroup)
    throw std::logic_error("the path " + path + " names a group, not a value");
  FormRow row = ValueRow(table, key, path, CleaningRule{kind, maxLength});
  row.readsNumber = !number.empty();
  const core::LayoutRule* root = root_;
  const std::string full = Full(path);
  // Full always contains a slash, so the cut is always found; for a path of one step the group is
  // the event element itself.
  const std::string group = full.substr(0, full.rfind('/'));
  const std::string name = rule.name;
  // The typed rows wrapped a parse into their type: a byte keeps the low 8 bits, and a 32-bit
  // number was written back signed.
  row.write = [root, full, group, number](core::TXMLNode& node, Items items,
                                          const std::string& text) {
    std::string value;
    // The text is converted before its element is touched. On failure only the group is made, then
    // the same error goes on to the caller, so the document keeps the group without the value.
    try {
      if (number.empty())
        value = text;
      else if (number == "u32" || number == "i64/32")
        value = std::to_string(ParseInt32(text));
      else if (number == "u8")
        value = std::to_string(static_cast<unsigned>(static_cast<uint8_t>(ParseInt32(text))));
      else
        value = std::to_string(static_cast<unsigned>(static_cast<uint8_t>(ParseInt64(text))));
    } catch (const Error&) {
      core::ElementAtPath(node.DOMNode(), *root, group, items);
      throw;
    }
    core::TXMLNode::SetElementText(core::ElementAtPath(node.DOMNode(), *root, full, items), value);
  };
  // Unlike Field's read, an absent element is not turned into empty text here: the exception
  // reaches the caller, as does the one for an empty number.
  row.read = [root, full, name, number](core::TXMLNode& node, Items items) {
    std::string text =
        core::TXMLNode::ElementText(core::ElementAtPath(node.DOMNode(), *root, full, items));
    if (number.empty()) return text;
    if (text.empty()) throw ConversionError("element '" + name + "' está vazio");
    // Undoes the signed writing: an element holding -1 reads as 4294967295. The wider parse is
    // needed because values above the signed 32-bit range are valid here.
    if (number == "u32") return std::to_string(static_cast<uint32_t>(ParseInt64(text)));
    if (number == "i64/32") return std::to_string(ParseInt64(text));
    return std::to_string(static_cast<unsigned>(static_cast<uint8_t>(ParseInt32(text))));
  };
  return row;
}

FormRow PathRows::List(std::string_view control, std::string_view caption, const std::string& path,
                       std::vector<FormRow> rows) const {
  const core::LayoutRule& rule = Rule(path);
  if (!rule.Repeats() || rule.type != core::ValueType::kGroup)
    throw std::logic_error("the path " + path + " names no repeated group");
  FormRow row;
  row.listControl = control;
  row.listCaption = caption;
  row.path = path;
  const core::LayoutRule* root = root_;
  const std::string full = Full(path);
  // The indices go on unchanged, so they must be those of the outer lists, without one for the
  // item about to be made.
  row.add = [root, full](core::TXMLNode& node, Items items) {
    core::AddItemAtPath(node.DOMNode(), *root, full, items);
  };
  row.count = [root, full](core::TXMLNode& node, Items items) {
    return core::CountAtPath(node.DOMNode(), *root, full, items);
  };
  row.items = std::move(rows);
  return row;
}

FormRow PathRows::TextList(std::string_view control, std::string_view caption,
                           const std::string& path, std::string_view table, std::string_view key,
                           char kind, int maxLength) const {
  const core::LayoutRule& rule = Rule(path);
  if (!rule.Repeats() || rule.type == core::ValueType::kGroup)
    throw std::logic_error("the path " + path + " names no repeated value");
  const core::LayoutRule* root = root_;
  const std::string full = Full(path);
  // Drops this list's own index, so the span must hold at least that one. Items {2, 0} become {2}:
  // the value goes to the list inside the outer item with index 2.
  auto outer = [](Items items) { return items.first(items.size() - 1); };
  // Built from kind and maxLength alone, not through CleaningOf, so the limit stays even for a
  // code or a date.
  FormRow value = ValueRow(table, key, path, CleaningRule{kind, maxLength});
  // Each write appends an element and ignores the item's own index. Items left blank therefore
  // leave no gap: three items with the second blank give two elements. Writing the same item twice
  // would give two as well.
  value.write = [root, full, outer](core::TXMLNode& node, Items items, const std::string& text) {
    core::TXMLNode::SetElementText(core::AddItemAtPath(node.DOMNode(), *root, full, outer(items)),
                                   text);
  };
  // Reading does use the full indices, since the element must already be there.
  value.read = [root, full](core::TXMLNode& node, Items items) {
    return core::TXMLNode::ElementText(core::ElementAtPath(node.DOMNode(), *root, full, items));
  };
  // No `add` is set on this row, because the value's write makes the item; setting one too would
  // leave an extra element for each value.
  FormRow row;
  row.listControl = control;
  row.listCaption = caption;
  row.path = path;
  row.count = [root, full](core::TXMLNode& node, Items items) {
    return core::CountAtPath(node.DOMNode(), *root, full, items);
  };
  row.items.push_back(std::move(value));
  return row;
}

}  // namespace efin
