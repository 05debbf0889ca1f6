#pragma once
// What every record reader of a rule document shares: the four
// record-level errors, the step that resolves the next key of an open
// mapping to a field of the record, the loop over a record's keys, and the
// enumeration, record and list readers.

#include <array>
#include <cstdint>
#include <initializer_list>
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

// Moves a value that was read into its field (an optional field too), or
// passes its error on.
template <class Field, class T>
YamlStatus store(Field& field, YamlResult<T> value) {
  if (!value) return std::unexpected(std::move(value.error()));
  field = std::move(*value);
  return {};
}

// The keys of an open mapping up to its end, read into a T: each key is
// resolved as next_field does (unknown and repeated keys fail before their
// value), then `read_value(out, field)` reads its value into `out`. Once
// the mapping ends, the first of `required` that was not met fails with
// the missing-field error.
template <class T, class ReadValue>
YamlResult<T> read_fields(YamlReader& reader, std::span<const std::string_view> keys,
                          std::initializer_list<size_t> required, ReadValue&& read_value) {
  T out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, keys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    if (auto st = read_value(out, (*k)->field); !st) return std::unexpected(std::move(st.error()));
  }
  for (size_t f : required)
    if (!seen.has(f)) return std::unexpected(missing_field(keys[f], reader.mark()));
  return out;
}

// A record's whole value: its mapping opened (a null reads as an empty
// one, anything but a mapping fails), then its keys by T::read_keys.
template <class T>
YamlResult<T> read_record(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return T::read_keys(reader);
}

// One enumeration value in any of its written forms: `type` names the
// enumeration in errors, `from_name` maps the variant's name.
template <class E>
YamlResult<E> read_enum(YamlReader& reader, std::string_view type, std::span<const std::string_view> names,
                        YamlResult<E> (*from_name)(std::string_view, YamlMark)) {
  auto v = reader.read_variant(type, names);
  if (!v) return std::unexpected(std::move(v.error()));
  return from_name(v->name, v->mark);
}

// An optional text: a null is none.
YamlResult<std::optional<std::string>> read_optional_text(YamlReader& reader);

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
