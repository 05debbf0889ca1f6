#include "fsclassify/content_match.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kRegionNames = {"head", "tail"};
constexpr std::array<std::string_view, 4> kKeys = {"region", "bytes", "starts_with", "regex"};
enum Field : size_t { kRegion, kBytes, kStartsWith, kRegex };

// An optional text: a null is none.
YamlResult<std::optional<std::string>> read_optional_text(YamlReader& reader) {
  if (reader.peek_null()) {
    reader.take_null();
    return std::nullopt;
  }
  auto text = reader.read_text();
  if (!text) return std::unexpected(std::move(text.error()));
  return std::move(*text);
}

}  // namespace

YamlResult<Region> Region::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Region>(name, mark, kRegionNames);
}

YamlResult<Region> Region::deserialize(YamlReader& reader) {
  auto v = reader.read_variant("Region", kRegionNames);
  if (!v) return std::unexpected(std::move(v.error()));
  return from_name(v->name, v->mark);
}

YamlResult<ContentMatch> ContentMatch::deserialize(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return read_keys(reader);
}

YamlResult<ContentMatch> ContentMatch::read_keys(YamlReader& reader) {
  ContentMatch out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    switch ((*k)->field) {
      case kRegion: {
        auto region = Region::deserialize(reader);
        if (!region) return std::unexpected(std::move(region.error()));
        out.region = *region;
        break;
      }
      case kBytes: {
        auto bytes = reader.read_u64();
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        out.bytes = *bytes;
        break;
      }
      default: {
        auto text = read_optional_text(reader);
        if (!text) return std::unexpected(std::move(text.error()));
        ((*k)->field == kStartsWith ? out.starts_with : out.regex) = std::move(*text);
        break;
      }
    }
  }
  if (!seen.has(kRegion)) return std::unexpected(missing_field("region", reader.mark()));
  if (!seen.has(kBytes)) return std::unexpected(missing_field("bytes", reader.mark()));
  return out;
}

}  // namespace qv
