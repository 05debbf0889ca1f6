#pragma once
// The structured text notation of the settings file: records with named
// fields "(name:value,...)" (optionally preceded by a record name), tuples
// "(a,b)", lists "[...]", maps "{k:v,...}", optional values None and
// Some(...), bare names (enum variants, true, false), numbers and quoted
// texts.
//
// parse_notation reads one value into a tree. It is pure, bounds nesting at
// kMaxNotationDepth levels (deeper is an error, so hostile input can neither
// exhaust the stack nor the heap by depth) and fails on anything else that is
// not well-formed: unclosed strings, invalid UTF-8 inside quotes, escapes of
// no character, text after the value.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fsutils/error.hpp"

namespace qv {

inline constexpr size_t kMaxNotationDepth = 128;

struct NotationValue {
  enum class Kind : unsigned char {
    name,    // a bare name: true, false, an enum variant, None
    number,  // text holds the literal ("300", "-0.5", "NaN", "inf")
    text,    // text holds the string with its escapes resolved
    some,    // items[0] is the value
    list,    // items are the elements
    map,     // items alternate key, value
    record,  // text is the record name (may be empty); names[i] names items[i]
    tuple,   // text is the name (may be empty); items are the elements
  };
  Kind kind = Kind::name;
  std::string text;
  std::vector<NotationValue> items;
  std::vector<std::string> names;
  size_t offset = 0;  // byte offset of the value in the source

  bool is_name(std::string_view n) const { return kind == Kind::name && text == n; }
};

// One value filling the whole source (white space around it allowed).
Result<NotationValue> parse_notation(std::string_view source);

// "line L, column C" of a byte offset, for error texts.
std::string notation_position(std::string_view source, size_t offset);

}  // namespace qv
