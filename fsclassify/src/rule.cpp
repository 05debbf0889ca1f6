#include "fsclassify/rule.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 3> kEvidenceNames = {"declared", "contextual", "heuristic"};
constexpr std::array<std::string_view, 5> kKeys = {"id", "description", "evidence", "match", "emit"};
enum Field : size_t { kId, kDescription, kEvidence, kMatch, kEmit };

}  // namespace

YamlResult<Evidence> Evidence::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Evidence>(name, mark, kEvidenceNames);
}

YamlResult<Evidence> Evidence::deserialize(YamlReader& reader) {
  auto v = reader.read_variant("Evidence", kEvidenceNames);
  if (!v) return std::unexpected(std::move(v.error()));
  return from_name(v->name, v->mark);
}

YamlResult<Rule> Rule::deserialize(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return read_keys(reader);
}

YamlResult<Rule> Rule::read_keys(YamlReader& reader) {
  Rule out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    switch ((*k)->field) {
      case kId:
      case kDescription: {
        auto text = reader.read_text();
        if (!text) return std::unexpected(std::move(text.error()));
        ((*k)->field == kId ? out.id : out.description) = std::move(*text);
        break;
      }
      case kEvidence: {
        auto evidence = Evidence::deserialize(reader);
        if (!evidence) return std::unexpected(std::move(evidence.error()));
        out.evidence = *evidence;
        break;
      }
      case kMatch: {
        auto match = Match::deserialize(reader);
        if (!match) return std::unexpected(std::move(match.error()));
        out.match = std::move(*match);
        break;
      }
      default: {
        auto emit = Emit::deserialize(reader);
        if (!emit) return std::unexpected(std::move(emit.error()));
        out.emit = std::move(*emit);
        break;
      }
    }
  }
  for (size_t f = kId; f <= kEmit; ++f)
    if (!seen.has(f)) return std::unexpected(missing_field(kKeys[f], reader.mark()));
  return out;
}

}  // namespace qv
