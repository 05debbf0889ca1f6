/*
 * Reads one rule and its evidence level. Rule::deserialize goes through read_record, which opens
 * the mapping and calls Rule::read_keys; there read_fields resolves each key and passes its number
 * to the switch that fills the field.
 */
#include "fsclassify/rule.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

// The order has to follow Evidence::Value, because enum_from_name casts the index: "contextual" at
// 1 becomes value 1.
constexpr std::array<std::string_view, 3> kEvidenceNames = {"declared", "contextual", "heuristic"};
constexpr std::array<std::string_view, 5> kKeys = {"id", "description", "evidence", "match", "emit"};
enum Field : size_t { kId, kDescription, kEvidence, kMatch, kEmit };

}  // namespace

YamlResult<Evidence> Evidence::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Evidence>(name, mark, kEvidenceNames);
}

YamlResult<Evidence> Evidence::deserialize(YamlReader& reader) {
  return read_enum(reader, "Evidence", kEvidenceNames, from_name);
}

YamlResult<Rule> Rule::deserialize(YamlReader& reader) { return read_record<Rule>(reader); }

YamlResult<Rule> Rule::read_keys(YamlReader& reader) {
  auto read_value = [&](Rule& out, size_t field) {
    switch (field) {
      case kId: return store(out.id, reader.read_text());
      case kDescription: return store(out.description, reader.read_text());
      case kEvidence: return store(out.evidence, Evidence::deserialize(reader));
      case kMatch: return store(out.match, Match::deserialize(reader));
      // next_field yields only 0 to 4 here, so this branch is kEmit.
      default: return store(out.emit, Emit::deserialize(reader));
    }
  };
  return read_fields<Rule>(reader, kKeys, {kId, kDescription, kEvidence, kMatch, kEmit}, read_value);
}

}  // namespace qv
