#pragma once
// The patterns of a rule predicate's `name`, of an Entry's `path` and of a
// LocationMatch's `path`: glob texts and the letter-case mode they are
// compared in. Reading checks the form only; the rule compiler checks the
// patterns themselves.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/yaml_reader.hpp"

namespace qv {

// How letter case is compared. Stored numbers: the compiled rules use them;
// never renumber.
class Case {
 public:
  enum Value : uint8_t {
    sensitive = 0,          // "sensitive": every character matches only itself
    ascii_insensitive = 1,  // "ascii-insensitive": A-Z and a-z match regardless of case
  };
  constexpr Case(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // One value in any enumeration form; names compare byte for byte.
  static YamlResult<Case> deserialize(YamlReader& reader);

 private:
  static YamlResult<Case> from_name(std::string_view name, YamlMark mark);
  Value value_;
};

struct GlobMatch {
  std::vector<std::string> glob;  // document order, repeats kept; a null gives none
  Case case_ = Case::sensitive;   // `case`; absent gives sensitive

  // The whole value: a null reads as an empty mapping (and so fails naming
  // glob), anything but a mapping fails.
  static YamlResult<GlobMatch> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<GlobMatch> read_keys(YamlReader& reader);

  bool operator==(const GlobMatch&) const = default;
};

}  // namespace qv
