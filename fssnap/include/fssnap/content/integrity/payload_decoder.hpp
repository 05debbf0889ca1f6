#pragma once
// The byte rules of integrity payloads, decoding side (payload_encoder.hpp
// has the rules). Decodes from a payload whose length and digest the
// framing has already checked; nothing in it is trusted otherwise.
//
// The first failure sticks: later reads return zero or empty values and
// advance nothing, so a record decoder reads on and asks ok() where a
// loop depends on what it read (every sequence loop stops once !ok()).
// Failures, with their fixed texts:
//   end of input               "io error: failed to fill whole buffer"
//   varint first byte 0xFE     "Invalid value (u128 range): you may have a version or configuration disagreement?"
//   varint first byte 0xFF     "Byte 255 is reserved as an extension point and should not encode anything"
//   32-bit field too large     "Invalid u32 {value}: you may have a version disagreement?"
//   16-bit unit too large      "Invalid u16 {value}: you may have a version disagreement?"
//   variant index >= count     "invalid value: integer `{i}`, expected variant index 0 <= i < {count}"
//   option tag not 0 or 1      "tag for enum is not valid, found {tag}"
//   boolean not 0 or 1         "invalid u8 while decoding bool, expected 0 or 1, found {byte}"
//   text not UTF-8             "string is not valid utf8: {what and where}"
//   bytes after the record     "Slice had bytes remaining after deserialization" (finish())
//
// No read allocates more than the bytes left in the payload; a sequence
// reserves at most 1 MiB worth of elements before they decode (reserve()).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fsutils/error.hpp"
#include "fstree/native_source.hpp"

namespace qv {

// The end-of-file error of every integrity read: "failed to fill whole
// buffer" (kind io).
Error unexpected_end_of_file();

class PayloadDecoder {
 public:
  explicit PayloadDecoder(std::span<const uint8_t> payload) : data_(payload) {}

  uint64_t varint() {
    // Most values are one byte: read those here, the rest out of line.
    if (!error_ && pos_ < data_.size() && data_[pos_] <= 250) return data_[pos_++];
    return long_varint();
  }
  uint32_t u32();
  uint16_t u16();
  int64_t signed_varint();
  uint8_t byte();
  bool boolean();
  // An option tag: true when a value follows.
  bool tag();
  // A variant index below `count`.
  uint32_t variant(uint32_t count);
  void fixed(std::span<uint8_t> out);
  // A byte string, copied.
  std::string bytes();
  // A text, copied after its UTF-8 check.
  std::string text();
  ContentTime time();
  // A sequence's element count (a varint).
  uint64_t count() { return varint(); }

  // Reserves room for `count` elements, at most 1 MiB worth.
  template <class T>
  static void reserve(std::vector<T>& out, uint64_t count) {
    constexpr uint64_t most = (uint64_t{1} << 20) / sizeof(T);
    out.reserve(static_cast<size_t>(count < most ? count : most));
  }

  bool ok() const { return !error_; }
  size_t position() const { return pos_; }
  // Records a failure found by a record's own decoder; the first one stays.
  void set_error(Error error);
  // The first failure, or "Slice had bytes remaining after deserialization"
  // when the record ended before the payload did.
  Status finish();

 private:
  uint64_t long_varint();
  const uint8_t* take(size_t n);
  void end_of_input();

  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  std::optional<Error> error_;
};

// Why `bytes` is not UTF-8 ("invalid utf-8 sequence of 1 bytes from index 3",
// "incomplete utf-8 byte sequence from index 5"), or none when it is.
std::optional<std::string> utf8_error_text(std::string_view bytes);

}  // namespace qv
