#pragma once
// One element of a predicate's `facts`: the name of a fact recorded for a
// file and the value it must have.

#include <string>

#include "fsclassify/fact_value.hpp"
#include "fsclassify/yaml_reader.hpp"

namespace qv {

struct Fact {
  std::string key;  // a dotted name, taken as written
  FactValue equals;

  // The whole value: a null reads as an empty mapping (and so fails naming
  // key), anything but a mapping fails.
  static YamlResult<Fact> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<Fact> read_keys(YamlReader& reader);

  bool operator==(const Fact&) const = default;
};

}  // namespace qv
