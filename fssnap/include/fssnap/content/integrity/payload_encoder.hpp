#pragma once
// The byte rules of integrity payloads, encoding side. A payload is one
// record written field after field with no names, tags or padding:
//
//   unsigned integers, lengths, counts, variant indexes   varint (below)
//   signed 64-bit integers                                 zigzag, then varint
//   booleans                                               one byte, 0 or 1
//   fixed byte arrays (digests, file ids)                  the bytes alone
//   byte strings and texts                                 varint length, bytes
//   optional values                                        tag byte 0, or 1 then the value
//
// Varint of v: one byte v up to 250; 0xFB and 2 bytes up to 65535; 0xFC
// and 4 bytes up to 2^32-1; 0xFD and 8 bytes above (little-endian). The
// shortest form is always written. These bytes are stored and hashed into
// identities: they never change.
//
// PayloadEncoder writes to a sink, any type with put(const uint8_t*, size_t);
// every sink receives the same bytes. The sinks here cannot fail; the
// document writer's sink keeps its first error and ignores what follows.

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "fssnap/content/blake3_hasher.hpp"
#include "fstree/native_source.hpp"

namespace qv {

// Adds up the encoded length without producing bytes.
struct PayloadSizeSink {
  uint64_t size = 0;
  void put(const uint8_t*, size_t n) { size += n; }
};

// Appends to a byte buffer.
struct PayloadBufferSink {
  std::vector<uint8_t>& out;
  void put(const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }
};

// Feeds a BLAKE3-256 hasher, so that an identity needs no payload in memory.
// Fields arrive a few bytes at a time; they are gathered into blocks first,
// since the hasher's cost per call far exceeds its cost per byte.
class PayloadHashSink {
 public:
  void put(const uint8_t* p, size_t n) {
    if (n > sizeof buffer_ - used_) {
      flush();
      if (n >= sizeof buffer_) {
        hasher_.update(p, n);
        return;
      }
    }
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
  }
  // BLAKE3-256 of every byte put so far; putting may go on.
  ContentDigest digest() {
    flush();
    return hasher_.finalize();
  }

 private:
  void flush() {
    hasher_.update(buffer_, used_);
    used_ = 0;
  }

  Blake3Hasher hasher_;
  uint8_t buffer_[16384];
  size_t used_ = 0;
};

template <class Sink>
class PayloadEncoder {
 public:
  explicit PayloadEncoder(Sink& sink) : sink_(sink) {}

  void varint(uint64_t v) {
    uint8_t b[9];
    if (v <= 250) {
      b[0] = static_cast<uint8_t>(v);
      sink_.put(b, 1);
    } else if (v <= 0xFFFF) {
      b[0] = 0xFB;
      little_endian(b + 1, v, 2);
      sink_.put(b, 3);
    } else if (v <= 0xFFFFFFFFu) {
      b[0] = 0xFC;
      little_endian(b + 1, v, 4);
      sink_.put(b, 5);
    } else {
      b[0] = 0xFD;
      little_endian(b + 1, v, 8);
      sink_.put(b, 9);
    }
  }
  void signed_varint(int64_t n) {
    const uint64_t u = static_cast<uint64_t>(n);
    varint((u << 1) ^ static_cast<uint64_t>(n >> 63));
  }
  void byte(uint8_t b) { sink_.put(&b, 1); }
  void boolean(bool b) { byte(b ? 1 : 0); }
  void tag(bool present) { byte(present ? 1 : 0); }
  void fixed(std::span<const uint8_t> bytes) { sink_.put(bytes.data(), bytes.size()); }
  // A byte string or a text: the same bytes.
  void bytes(std::string_view s) {
    varint(s.size());
    sink_.put(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  void time(const ContentTime& t) {
    signed_varint(t.seconds);
    varint(t.nanos);
  }

 private:
  static void little_endian(uint8_t* out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  Sink& sink_;
};

}  // namespace qv
