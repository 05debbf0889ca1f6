/*
 * Reads a content match from YAML: a region, a byte count and two optional texts. deserialize()
 * goes through read_record(), while read_keys() hands read_fields() a callback that stores one
 * value per key.
 */
#include "fsclassify/content_match.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kRegionNames = {"head", "tail"};
constexpr std::array<std::string_view, 4> kKeys = {"region", "bytes", "starts_with", "regex"};
// The enumerators follow the order of kKeys, since read_value picks the member to fill by this
// index; a new key needs its place in both.
enum Field : size_t { kRegion, kBytes, kStartsWith, kRegex };

}  // namespace

YamlResult<Region> Region::from_name(std::string_view name, YamlMark mark) {
  return enum_from_name<Region>(name, mark, kRegionNames);
}

YamlResult<Region> Region::deserialize(YamlReader& reader) {
  return read_enum(reader, "Region", kRegionNames, from_name);
}

YamlResult<ContentMatch> ContentMatch::deserialize(YamlReader& reader) { return read_record<ContentMatch>(reader); }

YamlResult<ContentMatch> ContentMatch::read_keys(YamlReader& reader) {
  auto read_value = [&](ContentMatch& out, size_t field) {
    switch (field) {
      case kRegion: return store(out.region, Region::deserialize(reader));
      case kBytes: return store(out.bytes, reader.read_u64());
      case kStartsWith: return store(out.starts_with, read_optional_text(reader));
      // Takes kRegex, the one index left over.
      default: return store(out.regex, read_optional_text(reader));
    }
  };
  return read_fields<ContentMatch>(reader, kKeys, {kRegion, kBytes}, read_value);
}

}  // namespace qv
