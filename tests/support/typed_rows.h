#pragma once

// Rows bound by typed classes (a setter and a getter on the group a path function reaches): the
// engine takes any rows, and small typed forms show what it does with each kind of row.

#include "typed_documents.h"
#include "event_form.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace efin {

// Conversions of cleaned table text to element values.
inline std::string_view AsText(const std::string& v) {
  return v;
}
inline uint32_t AsInteger(const std::string& v) {
  return static_cast<uint32_t>(ParseInt32(v));
}
inline int64_t AsInt64From32(const std::string& v) {
  return ParseInt32(v);
}
inline uint8_t AsByteFrom32(const std::string& v) {
  return static_cast<uint8_t>(ParseInt32(v));
}
inline uint8_t AsByteFrom64(const std::string& v) {
  return static_cast<uint8_t>(ParseInt64(v));
}

// Element values as table text.
inline std::string ToTableText(std::string v) {
  return v;
}
inline std::string ToTableText(uint32_t v) {
  return std::to_string(v);
}
inline std::string ToTableText(uint8_t v) {
  return std::to_string(static_cast<unsigned>(v));
}
inline std::string ToTableText(int64_t v) {
  return std::to_string(v);
}

namespace detail {
// Group paths take the root alone (outside every list) or the root and the item indices.
template <class Root, class Path>
decltype(auto) Reach(const Path& path, Root& root, Items items) {
  if constexpr (std::is_invocable_v<const Path&, Root&>)
    return path(root);
  else
    return path(root, items);
}
}  // namespace detail

// A field row written through `setter` on the group that `path` reaches, and read back through
// `getter` when one is given. The groups are fetched (and so created) before the value is
// converted.
template <class Root, class Path, class Group, class Value, class Convert,
          class Getter = std::nullptr_t>
FormRow Field(std::string_view table, std::string_view key, char kind, int maxLength, Path path,
              void (Group::*setter)(Value), Convert convert, Getter getter = nullptr) {
  FormRow row;
  row.table = table;
  row.key = key;
  row.cleaning = CleaningRule{kind, maxLength};
  row.write = [path, setter, convert](core::TXMLNode& node, Items items, const std::string& text) {
    auto& root = static_cast<Root&>(node);
    Group& group = detail::Reach(path, root, items);
    (group.*setter)(convert(text));
  };
  if constexpr (!std::is_null_pointer_v<Getter>) {
    row.read = [path, getter](core::TXMLNode& node, Items items) {
      auto& root = static_cast<Root&>(node);
      return ToTableText((detail::Reach(path, root, items).*getter)());
    };
    row.readsNumber =
        !std::is_same_v<std::decay_t<std::invoke_result_t<Getter, Group&>>, std::string>;
  }
  return row;
}

// A list of groups: `list` reaches the list from the enclosing items; `rows` are each item's,
// and reach the item through the last index.
template <class Root, class ListPath>
FormRow List(std::string_view control, std::string_view caption, ListPath list,
             std::vector<FormRow> rows) {
  FormRow row;
  row.listControl = control;
  row.listCaption = caption;
  row.add = [list](core::TXMLNode& root, Items items) {
    detail::Reach(list, static_cast<Root&>(root), items).Add();
  };
  row.count = [list](core::TXMLNode& root, Items items) {
    return detail::Reach(list, static_cast<Root&>(root), items).Count();
  };
  row.items = std::move(rows);
  return row;
}

// A list of values each carried by one element (`core::TXMLTextList`): its page holds one row,
// and an item is written only when that row holds a value, since an empty item is not valid.
template <class Root, class ListPath>
FormRow TextList(std::string_view control, std::string_view caption, ListPath list,
                 std::string_view table, std::string_view key, char kind, int maxLength) {
  auto outer = [](Items items) { return items.first(items.size() - 1); };
  FormRow value;
  value.table = table;
  value.key = key;
  value.cleaning = CleaningRule{kind, maxLength};
  value.write = [list, outer](core::TXMLNode& node, Items items, const std::string& text) {
    auto& root = static_cast<Root&>(node);
    detail::Reach(list, root, outer(items)).Add(text);
  };
  value.read = [list, outer](core::TXMLNode& node, Items items) {
    auto& root = static_cast<Root&>(node);
    return detail::Reach(list, root, outer(items)).Text(items.back());
  };
  FormRow row;
  row.listControl = control;
  row.listCaption = caption;
  row.count = [list](core::TXMLNode& root, Items items) {
    return detail::Reach(list, static_cast<Root&>(root), items).Count();
  };
  row.items.push_back(std::move(value));
  return row;
}

template <class Root>
EventBinding BindingOf() {
  return {std::string(Root::EventClass::kElementName), std::string(Root::EventClass::kNamespace),
          [](core::TXMLDocument& doc) -> core::TXMLNode& {
            return core::Bind<Root>(doc.RootElement());
          }};
}

}  // namespace efin
