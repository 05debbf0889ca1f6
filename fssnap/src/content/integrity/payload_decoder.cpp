/*
 * Reads primitive values from a payload, moving one position forward through a byte span. The
 * first error is kept and take() hands out nothing after it, so record decoders can read field
 * after field without checking each one. Values returned after a failure are placeholders such as
 * zero or an empty string; finish() tells whether the whole reading was good.
 */
#include "fssnap/content/integrity/payload_decoder.hpp"

#include <fmt/format.h>

#include "fsutils/unicode.hpp"

namespace qv {

Error unexpected_end_of_file() { return Error("failed to fill whole buffer", ErrorKind::io); }

void PayloadDecoder::set_error(Error error) {
  // Later errors are mostly consequences of the first, so they must not replace it.
  if (!error_) error_ = std::move(error);
}

void PayloadDecoder::end_of_input() { set_error(Error("io error", ErrorKind::io).with_cause(unexpected_end_of_file())); }

const uint8_t* PayloadDecoder::take(size_t n) {
  if (error_) return nullptr;
  // Subtracting keeps a huge n from overflowing, as pos_ + n could; pos_ never exceeds the size.
  if (data_.size() - pos_ < n) {
    end_of_input();
    return nullptr;
  }
  const uint8_t* p = data_.data() + pos_;
  pos_ += n;
  return p;
}

namespace {
uint64_t little_endian(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}
}  // namespace

// A first byte below 0xFB is the value itself; 0xFB, 0xFC and 0xFD announce 2, 4 or 8
// little-endian bytes. So FB 2C 01 gives 0x012C, which is 300.
uint64_t PayloadDecoder::long_varint() {
  const uint8_t* first = take(1);
  if (!first) return 0;
  int width = 0;
  switch (*first) {
    case 0xFB: width = 2; break;
    case 0xFC: width = 4; break;
    case 0xFD: width = 8; break;
    case 0xFE:
      set_error(Error("Invalid value (u128 range): you may have a version or configuration disagreement?"));
      return 0;
    case 0xFF:
      set_error(Error("Byte 255 is reserved as an extension point and should not encode anything"));
      return 0;
    default: return *first;
  }
  const uint8_t* rest = take(static_cast<size_t>(width));
  return rest ? little_endian(rest, width) : 0;
}

uint32_t PayloadDecoder::u32() {
  const uint64_t v = varint();
  if (v > 0xFFFFFFFFu) {
    set_error(Error(fmt::format("Invalid u32 {}: you may have a version disagreement?", v)));
    return 0;
  }
  return static_cast<uint32_t>(v);
}

uint16_t PayloadDecoder::u16() {
  const uint64_t v = varint();
  if (v > 0xFFFF) {
    set_error(Error(fmt::format("Invalid u16 {}: you may have a version disagreement?", v)));
    return 0;
  }
  return static_cast<uint16_t>(v);
}

int64_t PayloadDecoder::signed_varint() {
  const uint64_t u = varint();
  // Undoes the zigzag mapping, where even numbers are non-negative and odd ones negative: 4 gives
  // 2, and 3 gives 1 with all bits flipped, which is -2.
  return static_cast<int64_t>((u >> 1) ^ (0 - (u & 1)));
}

uint8_t PayloadDecoder::byte() {
  const uint8_t* p = take(1);
  return p ? *p : 0;
}

bool PayloadDecoder::boolean() {
  const uint8_t* p = take(1);
  if (!p) return false;
  if (*p > 1) {
    set_error(Error(fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", *p)));
    return false;
  }
  return *p == 1;
}

bool PayloadDecoder::tag() {
  const uint8_t* p = take(1);
  if (!p) return false;
  if (*p > 1) {
    set_error(Error(fmt::format("tag for enum is not valid, found {}", *p)));
    return false;
  }
  return *p == 1;
}

// The result is below count, so it can be cast to an enumeration with that many variants. A
// failure also returns 0, so check ok() before choosing a branch by it.
uint32_t PayloadDecoder::variant(uint32_t count) {
  const uint32_t index = u32();
  if (ok() && index >= count) {
    set_error(Error(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index, count)));
    return 0;
  }
  return index;
}

void PayloadDecoder::fixed(std::span<uint8_t> out) {
  const uint8_t* p = take(out.size());
  // On short input `out` keeps its old content.
  if (p) std::copy(p, p + out.size(), out.begin());
}

std::string PayloadDecoder::bytes() {
  const uint64_t n = varint();
  // Compared with what is left before anything is allocated.
  if (!ok()) return {};
  if (n > data_.size() - pos_) {
    end_of_input();
    return {};
  }
  const uint8_t* p = take(static_cast<size_t>(n));
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

std::string PayloadDecoder::text() {
  std::string s = bytes();
  if (!ok()) return {};
  if (auto why = utf8_error_text(s)) {
    set_error(Error("string is not valid utf8").with_cause(std::move(*why)));
    return {};
  }
  return s;
}

ContentTime PayloadDecoder::time() {
  ContentTime t;
  t.seconds = signed_varint();
  t.nanos = u32();
  return t;
}

Status PayloadDecoder::finish() {
  // Moves the error out, so call this once, as the last use of the decoder.
  if (error_) return fail(std::move(*error_));
  if (pos_ != data_.size()) return fail("Slice had bytes remaining after deserialization");
  return {};
}

std::optional<std::string> utf8_error_text(std::string_view bytes) {
  if (unicode::is_valid_utf8(bytes)) return std::nullopt;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    const char32_t c = unicode::decode_one(bytes, pos);
    // decode_one returns U+FFFD for a broken sequence, but the text may really contain that
    // character; its own three bytes EF BF BD tell the two apart.
    if (c != U'\uFFFD' || bytes.substr(start, pos - start) == "\xEF\xBF\xBD") continue;
    // A sequence cut short by the end of the text is incomplete; one broken
    // by a wrong byte is invalid, its length the bytes before that byte.
    const unsigned char lead = static_cast<unsigned char>(bytes[start]);
    // Bytes outside C2 to F4 cannot begin a multi-byte sequence, so a text ending in a lone FF is
    // invalid, not incomplete.
    const bool could_start = lead >= 0xC2 && lead <= 0xF4;
    if (could_start && pos == bytes.size()) return fmt::format("incomplete utf-8 byte sequence from index {}", start);
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", pos - start, start);
  }
  return std::nullopt;
}

}  // namespace qv
