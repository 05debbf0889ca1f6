/*
 * Reads a whole rule document from text into its schema, class map and rules. read_rule_document
 * opens the reader and enters the top mapping, then RuleDocument::deserialize reads the keys and
 * hands each value to its own reader. The first error ends the reading and is returned with its
 * mark.
 */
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
    // try_emplace leaves the definition already stored in place and reports false, so a repeated
    // id becomes an error instead of silently replacing the first.
    if (!out.try_emplace(std::string((*key)->text), std::move(*definition)).second)
      return yaml_fail(fmt::format("duplicate key `{}`", (*key)->text), (*key)->mark);
  }
  return out;
}

}  // namespace

YamlResult<ClassDefinition> ClassDefinition::deserialize(YamlReader& reader) {
  return read_record<ClassDefinition>(reader);
}

YamlResult<ClassDefinition> ClassDefinition::read_keys(YamlReader& reader) {
  // kClassKeys has a single name, so the field number can only be 0 and is ignored.
  auto read_value = [&](ClassDefinition& out, size_t) { return store(out.label, reader.read_text()); };
  return read_fields<ClassDefinition>(reader, kClassKeys, {0}, read_value);
}

// Unlike ClassDefinition::deserialize, this expects the mapping to be open already, since it goes
// straight to the keys.
YamlResult<RuleDocument> RuleDocument::deserialize(YamlReader& reader) {
  auto read_value = [&](RuleDocument& out, size_t field) {
    switch (field) {
      case kSchema: return store(out.schema, reader.read_text());
      case kClasses: return store(out.classes, read_classes(reader));
      // Only kRules is left for this branch; a new key needs its own case above it.
      default: return store(out.rules, read_record_list<Rule>(reader, "struct Rule"));
    }
  };
  return read_fields<RuleDocument>(reader, kDocumentKeys, {kSchema, kClasses, kRules}, read_value);
}

YamlResult<RuleDocument> read_rule_document(std::string_view text) {
  auto reader = YamlReader::open(text);
  if (!reader) return std::unexpected(std::move(reader.error()));
  // This start has to be taken before deserialize, which does not open the mapping itself.
  if (auto st = reader->take_mapping_start(); !st) return std::unexpected(std::move(st.error()));
  return RuleDocument::deserialize(*reader);
}

}  // namespace qv
