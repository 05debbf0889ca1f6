#include "fsclassify/glob_match.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kCaseNames = {"sensitive", "ascii-insensitive"};
constexpr std::array<std::string_view, 2> kKeys = {"glob", "case"};
enum Field : size_t { kGlob, kCase };

}  // namespace

YamlResult<Case> Case::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Case>(name, mark, kCaseNames);
}

YamlResult<Case> Case::deserialize(YamlReader& reader) {
  auto v = reader.read_variant("Case", kCaseNames);
  if (!v) return std::unexpected(std::move(v.error()));
  return from_name(v->name, v->mark);
}

YamlResult<GlobMatch> GlobMatch::deserialize(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return read_keys(reader);
}

YamlResult<GlobMatch> GlobMatch::read_keys(YamlReader& reader) {
  GlobMatch out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    if ((*k)->field == kGlob) {
      auto glob = read_text_list(reader);
      if (!glob) return std::unexpected(std::move(glob.error()));
      out.glob = std::move(*glob);
    } else {
      auto c = Case::deserialize(reader);
      if (!c) return std::unexpected(std::move(c.error()));
      out.case_ = *c;
    }
  }
  if (!seen.has(kGlob)) return std::unexpected(missing_field("glob", reader.mark()));
  return out;
}

}  // namespace qv
