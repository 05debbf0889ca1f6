#include "io/fssz/protobuf_wire.hpp"

#include <fmt/format.h>

#include <vector>

namespace qv::protobuf_wire {

namespace {

// Groups are an old feature nobody writes into these messages; unknown ones
// are skipped, but never deeper than messages may nest.
constexpr size_t kMaxGroupDepth = 100;

const char* type_name(WireType type) {
  switch (type) {
    case WireType::varint: return "varint";
    case WireType::fixed64: return "fixed64";
    case WireType::length_delimited: return "length-delimited";
    case WireType::start_group: return "start group";
    case WireType::end_group: return "end group";
    case WireType::fixed32: return "fixed32";
  }
  return "unknown";
}

}  // namespace

Result<uint64_t> Reader::read_varint() {
  uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (pos_ == bytes_.size()) return fail("varint cut off at the end of the message");
    const auto byte = static_cast<uint8_t>(bytes_[pos_++]);
    // The tenth byte holds the 64th bit only, so a varint never takes more.
    if (shift == 63 && byte > 1) return fail("varint overflows 64 bits");
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) return value;
  }
}

Result<FieldKey> Reader::read_key() {
  auto key = read_varint();
  if (!key) return fail(std::move(key.error()));
  if (*key > 0xFFFFFFFFu) return fail(fmt::format("invalid field key {}", *key));
  const auto field = static_cast<uint32_t>(*key >> 3);
  const auto type = static_cast<uint8_t>(*key & 7);
  if (field == 0) return fail("field number 0");
  if (type > static_cast<uint8_t>(WireType::fixed32)) return fail(fmt::format("invalid wire type {}", type));
  return FieldKey{field, static_cast<WireType>(type)};
}

Status Reader::skip_bytes(uint64_t n) {
  if (n > bytes_.size() - pos_) return fail("field reaches past the end of the message");
  pos_ += static_cast<size_t>(n);
  return {};
}

Result<std::string_view> Reader::read_length_delimited() {
  auto length = read_varint();
  if (!length) return fail(std::move(length.error()));
  if (*length > bytes_.size() - pos_) return fail("field reaches past the end of the message");
  std::string_view value = bytes_.substr(pos_, static_cast<size_t>(*length));
  pos_ += value.size();
  return value;
}

Status Reader::skip(FieldKey key) {
  // Open groups, innermost last, by field number.
  std::vector<uint32_t> groups;
  for (;;) {
    switch (key.type) {
      case WireType::varint:
        if (auto v = read_varint(); !v) return fail(std::move(v.error()));
        break;
      case WireType::fixed64:
        if (auto st = skip_bytes(8); !st) return st;
        break;
      case WireType::fixed32:
        if (auto st = skip_bytes(4); !st) return st;
        break;
      case WireType::length_delimited:
        if (auto v = read_length_delimited(); !v) return fail(std::move(v.error()));
        break;
      case WireType::start_group:
        if (groups.size() == kMaxGroupDepth) return fail("groups nested too deeply");
        groups.push_back(key.field);
        break;
      case WireType::end_group:
        if (groups.empty() || groups.back() != key.field)
          return fail(fmt::format("end of group {} without its start", key.field));
        groups.pop_back();
        break;
    }
    if (groups.empty()) return {};
    if (at_end()) return fail(fmt::format("group {} is not closed", groups.back()));
    auto next = read_key();
    if (!next) return fail(std::move(next.error()));
    key = *next;
  }
}

Error wrong_wire_type(FieldKey key, WireType expected) {
  return Error(
      fmt::format("field {} has wire type {}, expected {}", key.field, type_name(key.type), type_name(expected)));
}

}  // namespace qv::protobuf_wire
