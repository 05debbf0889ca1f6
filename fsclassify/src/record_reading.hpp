#pragma once
// What every record reader of a rule document shares: the four
// record-level errors, the step that resolves the next key of an open
// mapping to a field of the record, and the list readers.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsclassify/yaml_reader.hpp"

namespace qv {

// "unknown field `{key}`, expected one of a, b, c"
YamlError unknown_field(std::string_view key, std::span<const std::string_view> expected, YamlMark mark);
// "missing field `{key}`"
YamlError missing_field(std::string_view key, YamlMark mark);
// "duplicate field `{key}`"
YamlError duplicate_field(std::string_view key, YamlMark mark);
// "unknown variant `{name}`, expected one of a, b"
YamlError unknown_variant(std::string_view name, std::span<const std::string_view> expected, YamlMark mark);

// The key of an entry, resolved to the record's field number (the position
// of its name in the record's key list).
struct FieldKey {
  size_t field = 0;
  YamlKey key;
};

// Reads the next key of the open mapping and compares it byte for byte with
// `keys`. nullopt once the mapping has ended; an unknown key fails at once,
// before its value is read.
YamlResult<std::optional<FieldKey>> next_field(YamlReader& reader, std::span<const std::string_view> keys);

// Which fields a record has met; a field met twice fails with the
// duplicate-field error naming its key.
class SeenFields {
 public:
  YamlStatus add(const FieldKey& k, std::span<const std::string_view> keys) {
    uint32_t bit = 1u << k.field;
    if (bits_ & bit) return std::unexpected(duplicate_field(keys[k.field], k.key.mark));
    bits_ |= bit;
    return {};
  }
  bool has(size_t field) const { return (bits_ >> field) & 1u; }

 private:
  uint32_t bits_ = 0;
};

// next_field that also records the field in `seen`: a field met twice
// fails with the duplicate-field error after its key, before its value.
inline YamlResult<std::optional<FieldKey>> next_field(YamlReader& reader, std::span<const std::string_view> keys,
                                                      SeenFields& seen) {
  auto k = next_field(reader, keys);
  if (k && *k)
    if (auto st = seen.add(**k, keys); !st) return std::unexpected(std::move(st.error()));
  return k;
}

// A list of texts: a sequence of texts, or a null for none.
YamlResult<std::vector<std::string>> read_text_list(YamlReader& reader);

// A list of records read one by one with T::deserialize; `item_type` names
// T in the error for a binary scalar ("struct Fact").
template <class T>
YamlResult<std::vector<T>> read_record_list(YamlReader& reader, std::string_view item_type) {
  std::vector<T> out;
  auto opened = reader.begin_sequence(item_type);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (!*opened) return out;
  while (!reader.take_sequence_end()) {
    auto item = T::deserialize(reader);
    if (!item) return std::unexpected(std::move(item.error()));
    out.push_back(std::move(*item));
  }
  return out;
}

// The variant whose name is `name`, or the unknown-variant error at `mark`.
template <class E, size_t N>
YamlResult<E> enum_from_name(std::string_view name, YamlMark mark, const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return E(static_cast<typename E::Value>(i));
  return std::unexpected(unknown_variant(name, names, mark));
}

}  // namespace qv
