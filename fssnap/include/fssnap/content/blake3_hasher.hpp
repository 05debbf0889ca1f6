#pragma once
// A streaming BLAKE3-256 hasher (the standard unkeyed hash) and the hex
// form of digests. One hasher per thread; no locks.

#include <cstddef>
#include <span>
#include <string>

#include "fstree/native_source.hpp"

namespace qv {

class Blake3Hasher {
 public:
  Blake3Hasher();
  void update(const void* data, size_t size);
  void update(std::span<const uint8_t> bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything fed so far; the hasher stays usable.
  ContentDigest finalize() const;

 private:
  // The C library's hasher state, kept opaque so that users of this header
  // need not see the library's headers.
  alignas(8) unsigned char state_[1920];
};

ContentDigest blake3_digest(std::span<const uint8_t> bytes);

// 64 lowercase hexadecimal digits.
std::string digest_hex(const ContentDigest& digest);

}  // namespace qv
