#pragma once
// A strict reader of the Protocol Buffers wire format over bytes in memory,
// for the node messages of older snapshot files. Only the wire format is
// known here; which fields exist and which wire type each must have is the
// caller's business.
//
// Strict where the published format is: a varint overflowing 64 bits (so
// longer than ten bytes), a key above 32 bits, field number 0, wire types 6
// and 7, a length reaching past the end of the bytes, an end-group without
// its start-group all fail. Errors are plain texts meant as the cause of the
// caller's own message.

#include "fsutils/error.hpp"

#include <cstdint>
#include <string_view>

namespace qv::protobuf_wire {

// Wire types of the format. Stored values.
enum class WireType : uint8_t {
  varint = 0,
  fixed64 = 1,
  length_delimited = 2,
  start_group = 3,
  end_group = 4,
  fixed32 = 5,
};

struct FieldKey {
  uint32_t field = 0;
  WireType type = WireType::varint;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool at_end() const { return pos_ == bytes_.size(); }

  // The next field's key. An end-group key is returned like any other (the
  // caller decides whether one may stand here).
  Result<FieldKey> read_key();
  Result<uint64_t> read_varint();
  // The bytes of a length-delimited value, as a view into the input.
  Result<std::string_view> read_length_delimited();
  // Skips the value of a field whose key was just read: varints, fixed
  // values, length-delimited values and whole groups (nested up to a depth
  // of 100). An end-group key here fails: it closes no group.
  Status skip(FieldKey key);

 private:
  Status skip_bytes(uint64_t n);

  std::string_view bytes_;
  size_t pos_ = 0;
};

// The cause text of a field that holds the wrong wire type.
Error wrong_wire_type(FieldKey key, WireType expected);

}  // namespace qv::protobuf_wire
