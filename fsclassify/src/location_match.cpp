/*
 * Reads a location, a root name plus a path glob, from a YAML record.
 */
#include "fsclassify/location_match.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

// Order must match Field: read_value tells the keys apart by that number, so swapping one list
// alone would swap the values.
constexpr std::array<std::string_view, 2> kKeys = {"root", "path"};
enum Field : size_t { kRoot, kPath };

}  // namespace

YamlResult<LocationMatch> LocationMatch::deserialize(YamlReader& reader) { return read_record<LocationMatch>(reader); }

YamlResult<LocationMatch> LocationMatch::read_keys(YamlReader& reader) {
  auto read_value = [&](LocationMatch& out, size_t field) {
    return field == kRoot ? store(out.root, reader.read_text()) : store(out.path, GlobMatch::deserialize(reader));
  };
  return read_fields<LocationMatch>(reader, kKeys, {kRoot, kPath}, read_value);
}

}  // namespace qv
