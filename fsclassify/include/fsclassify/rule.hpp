#pragma once
// One rule of a classification rule document: how to recognise a kind of
// entry and what to conclude about it. Reading gives the shape only; the
// rule compiler checks the id, the description, the classes and the
// agreement between emit and match.

#include <cstdint>
#include <string>
#include <string_view>

#include "fsclassify/emit.hpp"
#include "fsclassify/match.hpp"
#include "fsclassify/yaml_reader.hpp"

namespace qv {

// How strong a rule's evidence is, strongest first. Stored numbers: the
// compiled rules and the classification index use them; never renumber.
class Evidence {
 public:
  enum Value : uint8_t {
    declared = 0,    // the entry or the system says so
    contextual = 1,  // its content or surroundings show it
    heuristic = 2,   // a naming convention suggests it
  };
  constexpr Evidence(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // One value in any enumeration form; names compare byte for byte.
  static YamlResult<Evidence> deserialize(YamlReader& reader);

 private:
  static YamlResult<Evidence> from_name(std::string_view name, YamlMark mark);
  Value value_;
};

struct Rule {
  std::string id;
  std::string description;
  Evidence evidence = Evidence::heuristic;  // always read; the default only makes a Rule constructible
  Match match;
  Emit emit;

  // The whole value: a null reads as an empty mapping (and so fails naming
  // id), anything but a mapping fails.
  static YamlResult<Rule> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<Rule> read_keys(YamlReader& reader);

  bool operator==(const Rule&) const = default;
};

}  // namespace qv
