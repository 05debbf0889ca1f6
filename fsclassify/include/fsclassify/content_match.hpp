#pragma once
// A predicate's `content`: a window of a file's text and what it must
// start with or contain. Window sizes and texts are checked by the rule
// compiler.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fsclassify/yaml_reader.hpp"

namespace qv {

// Where the window lies. Stored numbers: the compiled rules use them;
// never renumber.
class Region {
 public:
  enum Value : uint8_t {
    head = 0,  // the first `bytes` bytes
    tail = 1,  // the last `bytes` bytes
  };
  constexpr Region(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // One value in any enumeration form; names compare byte for byte.
  static YamlResult<Region> deserialize(YamlReader& reader);

 private:
  static YamlResult<Region> from_name(std::string_view name, YamlMark mark);
  Value value_;
};

struct ContentMatch {
  Region region = Region::head;  // always read; the default only makes the record constructible
  uint64_t bytes = 0;                      // the window's length
  std::optional<std::string> starts_with;  // absent or null: none
  std::optional<std::string> regex;        // absent or null: none

  // The whole value: a null reads as an empty mapping (and so fails naming
  // region), anything but a mapping fails.
  static YamlResult<ContentMatch> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<ContentMatch> read_keys(YamlReader& reader);

  bool operator==(const ContentMatch&) const = default;
};

}  // namespace qv
