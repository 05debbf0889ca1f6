#include "fsclassify/fact.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 2> kKeys = {"key", "equals"};
enum Field : size_t { kKey, kEquals };

}  // namespace

YamlResult<Fact> Fact::deserialize(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return read_keys(reader);
}

YamlResult<Fact> Fact::read_keys(YamlReader& reader) {
  Fact out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    if ((*k)->field == kKey) {
      auto key = reader.read_text();
      if (!key) return std::unexpected(std::move(key.error()));
      out.key = std::move(*key);
    } else {
      auto equals = FactValue::deserialize(reader);
      if (!equals) return std::unexpected(std::move(equals.error()));
      out.equals = std::move(*equals);
    }
  }
  if (!seen.has(kKey)) return std::unexpected(missing_field("key", reader.mark()));
  if (!seen.has(kEquals)) return std::unexpected(missing_field("equals", reader.mark()));
  return out;
}

}  // namespace qv
