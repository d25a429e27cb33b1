// Tables of values and the names users type for them (formats, hash methods, word cases): each
// name is written once, in its table, and parsing, messages and help read it from there.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace morvane::rtl {

template <class Value>
struct Named {
  Value value;
  std::string_view name;
};

// The value of that name in table, if it is one.
template <class Table>
auto ValueNamed(const Table& table, std::string_view name)
    -> std::optional<decltype(std::begin(table)->value)> {
  for (const auto& entry : table) {
    if (entry.name == name)
      return entry.value;
  }
  return std::nullopt;
}

// The name of value in table; empty when it has none.
template <class Table, class Value>
std::string_view NameIn(const Table& table, Value value) {
  for (const auto& entry : table) {
    if (entry.value == value)
      return entry.name;
  }
  return {};
}

// Every name of table as a sentence lists them: "text, csv or json".
template <class Table>
std::string NameList(const Table& table) {
  std::string list;
  const auto count = static_cast<std::size_t>(std::end(table) - std::begin(table));
  std::size_t i = 0;
  for (const auto& entry : table) {
    if (i != 0)
      list += i + 1 == count ? " or " : ", ";
    list += entry.name;
    ++i;
  }
  return list;
}

}  // namespace morvane::rtl
