#include "fsclassify/location_match.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kKeys = {"root", "path"};
enum Field : size_t { kRoot, kPath };

}  // namespace

YamlResult<LocationMatch> LocationMatch::deserialize(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return read_keys(reader);
}

YamlResult<LocationMatch> LocationMatch::read_keys(YamlReader& reader) {
  LocationMatch out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    if ((*k)->field == kRoot) {
      auto root = reader.read_text();
      if (!root) return std::unexpected(std::move(root.error()));
      out.root = std::move(*root);
    } else {
      auto path = GlobMatch::deserialize(reader);
      if (!path) return std::unexpected(std::move(path.error()));
      out.path = std::move(*path);
    }
  }
  if (!seen.has(kRoot)) return std::unexpected(missing_field("root", reader.mark()));
  if (!seen.has(kPath)) return std::unexpected(missing_field("path", reader.mark()));
  return out;
}

}  // namespace qv
