#pragma once
// A predicate's `bytes`: a byte pattern at an offset of a file. The hex
// texts are parsed and every range checked by the rule compiler.

#include <cstdint>
#include <optional>
#include <string>

#include "fsclassify/yaml_reader.hpp"

namespace qv {

struct BytesMatch {
  int64_t offset = 0;               // from the start, or from the end when negative (-1 is the last byte)
  std::string hex;                  // the pattern, two hexadecimal digits a byte
  std::optional<std::string> mask;  // absent or null: every bit counts
  uint64_t search = 0;              // the pattern may start up to this many bytes after offset

  // The whole value: a null reads as an empty mapping (and so fails naming
  // offset), anything but a mapping fails.
  static YamlResult<BytesMatch> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<BytesMatch> read_keys(YamlReader& reader);

  bool operator==(const BytesMatch&) const = default;
};

}  // namespace qv
