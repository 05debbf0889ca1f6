#include "fsclassify/rule_document.hpp"

#include <fmt/format.h>

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 3> kDocumentKeys = {"schema", "classes", "rules"};
enum DocumentField : size_t { kSchema, kClasses, kRules };
constexpr std::array<std::string_view, 1> kClassKeys = {"label"};

using ClassMap = std::map<std::string, ClassDefinition, std::less<>>;

// The class map: ids as texts, each value a ClassDefinition; a null is no
// classes. Written keys that repeat are refused by the reader; a merged id
// that repeats one already read is refused here the same way.
YamlResult<ClassMap> read_classes(YamlReader& reader) {
  ClassMap out;
  if (reader.peek_null()) {
    reader.take_null();
    return out;
  }
  if (auto st = reader.take_mapping_start(); !st) return std::unexpected(std::move(st.error()));
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    auto definition = ClassDefinition::deserialize(reader);
    if (!definition) return std::unexpected(std::move(definition.error()));
    if (!out.try_emplace(std::string((*key)->text), std::move(*definition)).second)
      return yaml_fail(fmt::format("duplicate key `{}`", (*key)->text), (*key)->mark);
  }
  return out;
}

}  // namespace

YamlResult<ClassDefinition> ClassDefinition::deserialize(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return read_keys(reader);
}

YamlResult<ClassDefinition> ClassDefinition::read_keys(YamlReader& reader) {
  ClassDefinition out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kClassKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    auto label = reader.read_text();
    if (!label) return std::unexpected(std::move(label.error()));
    out.label = std::move(*label);
  }
  if (!seen.has(0)) return std::unexpected(missing_field("label", reader.mark()));
  return out;
}

YamlResult<RuleDocument> RuleDocument::deserialize(YamlReader& reader) {
  RuleDocument out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kDocumentKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    switch ((*k)->field) {
      case kSchema: {
        auto schema = reader.read_text();
        if (!schema) return std::unexpected(std::move(schema.error()));
        out.schema = std::move(*schema);
        break;
      }
      case kClasses: {
        auto classes = read_classes(reader);
        if (!classes) return std::unexpected(std::move(classes.error()));
        out.classes = std::move(*classes);
        break;
      }
      default: {
        auto rules = read_record_list<Rule>(reader, "struct Rule");
        if (!rules) return std::unexpected(std::move(rules.error()));
        out.rules = std::move(*rules);
        break;
      }
    }
  }
  for (size_t f = kSchema; f <= kRules; ++f)
    if (!seen.has(f)) return std::unexpected(missing_field(kDocumentKeys[f], reader.mark()));
  return out;
}

YamlResult<RuleDocument> read_rule_document(std::string_view text) {
  auto reader = YamlReader::open(text);
  if (!reader) return std::unexpected(std::move(reader.error()));
  if (auto st = reader->take_mapping_start(); !st) return std::unexpected(std::move(st.error()));
  return RuleDocument::deserialize(*reader);
}

}  // namespace qv
