#pragma once
// A predicate's `at`: a location root recorded for the snapshot (such as
// user.cache) and patterns of paths relative to it. The root is taken as
// written; the rule compiler checks it.

#include <string>

#include "fsclassify/glob_match.hpp"
#include "fsclassify/yaml_reader.hpp"

namespace qv {

struct LocationMatch {
  std::string root;
  GlobMatch path;  // "." names the root itself

  // The whole value: a null reads as an empty mapping (and so fails naming
  // root), anything but a mapping fails.
  static YamlResult<LocationMatch> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<LocationMatch> read_keys(YamlReader& reader);

  bool operator==(const LocationMatch&) const = default;
};

}  // namespace qv
