#pragma once
// What a rule gives the entries its predicate selects: classes, the scope
// they hold for, whether classification stops descending, and behaviour
// flags. The rule compiler checks the classes and the kinds these demand.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/yaml_reader.hpp"

namespace qv {

// Which entries receive a rule's classes. Stored numbers: the compiled rules
// use them; never renumber.
class Scope {
 public:
  enum Value : uint8_t {
    node = 0,     // the matched entry alone
    subtree = 1,  // the matched entry and everything below it
  };
  constexpr Scope(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // One value in any enumeration form; names compare byte for byte.
  static YamlResult<Scope> deserialize(YamlReader& reader);

 private:
  static YamlResult<Scope> from_name(std::string_view name, YamlMark mark);
  Value value_;
};

struct Behavior {
  bool collapse = false;        // mark a matched folder collapsed
  bool exclude_hash = false;    // leave a matched entry out of content hashing
  bool browse_archive = false;  // browse a matched file as an archive by default

  // The whole value: a null reads as an empty mapping, so all three flags
  // false; anything but a mapping fails.
  static YamlResult<Behavior> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<Behavior> read_keys(YamlReader& reader);

  bool operator==(const Behavior&) const = default;
};

struct Emit {
  std::vector<std::string> classes;  // class ids in the order written; the first stands for the rule
  Scope scope = Scope::node;  // always read; the default only makes an Emit constructible
  bool stop_descent = false;
  Behavior behavior;

  // The whole value: a null reads as an empty mapping (and so fails naming
  // classes), anything but a mapping fails.
  static YamlResult<Emit> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<Emit> read_keys(YamlReader& reader);

  bool operator==(const Emit&) const = default;
};

}  // namespace qv
