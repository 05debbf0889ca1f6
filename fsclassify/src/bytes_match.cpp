/*
 * Reads one bytes match from YAML: the shared record helpers turn each key into its number, and a
 * callback stores that key's value in the matching field.
 */
#include "fsclassify/bytes_match.hpp"

#include "record_reading.hpp"

namespace qv {
namespace {

// The enumerators below number the keys by their position here, so both lists must keep the same
// order.
constexpr std::array<std::string_view, 4> kKeys = {"offset", "hex", "mask", "search"};
enum Field : size_t { kOffset, kHex, kMask, kSearch };

}  // namespace

YamlResult<BytesMatch> BytesMatch::deserialize(YamlReader& reader) { return read_record<BytesMatch>(reader); }

YamlResult<BytesMatch> BytesMatch::read_keys(YamlReader& reader) {
  auto read_value = [&](BytesMatch& out, size_t field) {
    switch (field) {
      case kOffset: return store(out.offset, reader.read_i64());
      case kHex: return store(out.hex, reader.read_text());
      case kMask: return store(out.mask, read_optional_text(reader));  // a null mask is none
      default: return store(out.search, reader.read_u64());
    }
  };
  return read_fields<BytesMatch>(reader, kKeys, {kOffset, kHex}, read_value);
}

}  // namespace qv
