#include "fsclassify/bytes_match.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

constexpr std::array<std::string_view, 4> kKeys = {"offset", "hex", "mask", "search"};
enum Field : size_t { kOffset, kHex, kMask, kSearch };

}  // namespace

YamlResult<BytesMatch> BytesMatch::deserialize(YamlReader& reader) {
  if (auto st = reader.begin_mapping(); !st) return std::unexpected(std::move(st.error()));
  return read_keys(reader);
}

YamlResult<BytesMatch> BytesMatch::read_keys(YamlReader& reader) {
  BytesMatch out;
  SeenFields seen;
  for (;;) {
    auto k = next_field(reader, kKeys, seen);
    if (!k) return std::unexpected(std::move(k.error()));
    if (!*k) break;
    switch ((*k)->field) {
      case kOffset: {
        auto offset = reader.read_i64();
        if (!offset) return std::unexpected(std::move(offset.error()));
        out.offset = *offset;
        break;
      }
      case kHex: {
        auto hex = reader.read_text();
        if (!hex) return std::unexpected(std::move(hex.error()));
        out.hex = std::move(*hex);
        break;
      }
      case kMask: {
        if (reader.peek_null()) {
          reader.take_null();  // a null mask is none
          break;
        }
        auto mask = reader.read_text();
        if (!mask) return std::unexpected(std::move(mask.error()));
        out.mask = std::move(*mask);
        break;
      }
      default: {
        auto search = reader.read_u64();
        if (!search) return std::unexpected(std::move(search.error()));
        out.search = *search;
        break;
      }
    }
  }
  if (!seen.has(kOffset)) return std::unexpected(missing_field("offset", reader.mark()));
  if (!seen.has(kHex)) return std::unexpected(missing_field("hex", reader.mark()));
  return out;
}

}  // namespace qv
