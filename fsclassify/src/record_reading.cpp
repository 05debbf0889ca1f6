/*
 * Formats the record-level errors and reads keys, optional texts and text lists from a YamlReader.
 * An error from the reader is moved on unchanged, so it keeps the mark where it arose.
 */
#include "record_reading.hpp"

#include <fmt/format.h>

namespace qv {

YamlError unknown_field(std::string_view key, std::span<const std::string_view> expected, YamlMark mark) {
  return YamlError(fmt::format("unknown field `{}`, expected one of {}", key, fmt::join(expected, ", ")), mark);
}

YamlError missing_field(std::string_view key, YamlMark mark) {
  return YamlError(fmt::format("missing field `{}`", key), mark);
}

YamlError duplicate_field(std::string_view key, YamlMark mark) {
  return YamlError(fmt::format("duplicate field `{}`", key), mark);
}

YamlError unknown_variant(std::string_view name, std::span<const std::string_view> expected, YamlMark mark) {
  return YamlError(fmt::format("unknown variant `{}`, expected one of {}", name, fmt::join(expected, ", ")), mark);
}

YamlResult<std::optional<FieldKey>> next_field(YamlReader& reader, std::span<const std::string_view> keys) {
  auto key = reader.next_key();
  if (!key) return std::unexpected(std::move(key.error()));
  // An ended mapping is a success without a value, which callers must test apart from the error
  // above.
  if (!*key) return std::nullopt;
  // The index found becomes the field number, so the order of keys has to match the caller's field
  // enumeration.
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == (*key)->text) return FieldKey{i, **key};
  return std::unexpected(unknown_field((*key)->text, keys, (*key)->mark));
}

YamlResult<std::optional<std::string>> read_optional_text(YamlReader& reader) {
  if (reader.peek_null()) {
    // The null is consumed, not just seen, so the next read starts after it.
    reader.take_null();
    return std::nullopt;
  }
  auto text = reader.read_text();
  if (!text) return std::unexpected(std::move(text.error()));
  return std::move(*text);
}

YamlResult<std::vector<std::string>> read_text_list(YamlReader& reader) {
  std::vector<std::string> out;
  auto opened = reader.begin_sequence("a text");
  if (!opened) return std::unexpected(std::move(opened.error()));
  // False means a null stood in for the list: no sequence is open, so there is no end to wait for.
  if (!*opened) return out;
  while (!reader.take_sequence_end()) {
    auto text = reader.read_text();
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

}  // namespace qv
