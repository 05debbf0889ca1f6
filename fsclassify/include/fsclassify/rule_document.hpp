#pragma once
// A classification rule document read from YAML: its schema, its class
// definitions and its rules, as one tree of owned values. Reading checks the
// form of the text only; the rule compiler validates and compiles the
// document it receives.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/rule.hpp"
#include "fsclassify/yaml_reader.hpp"

namespace qv {

struct ClassDefinition {
  std::string label;

  // The whole value: a null reads as an empty mapping (and so fails naming
  // label), anything but a mapping fails.
  static YamlResult<ClassDefinition> deserialize(YamlReader& reader);
  // The keys of an opened mapping, up to and including its end.
  static YamlResult<ClassDefinition> read_keys(YamlReader& reader);

  bool operator==(const ClassDefinition&) const = default;
};

struct RuleDocument {
  std::string schema;
  // Keyed by class id, iterated in ascending byte order of the ids.
  std::map<std::string, ClassDefinition, std::less<>> classes;
  std::vector<Rule> rules;  // document order

  // The keys of the opened top-level mapping, up to and including its end.
  // There is no null rule at the top: the caller takes the mapping's start.
  static YamlResult<RuleDocument> deserialize(YamlReader& reader);
};

// Reads a whole document: opens the reader on `text` (UTF-8), takes the
// top-level mapping's start, reads its keys. An empty text fails with
// "unexpected end of input", a top level that is not a mapping with
// "mapping start expected". Runs on the calling thread only.
YamlResult<RuleDocument> read_rule_document(std::string_view text);

}  // namespace qv
