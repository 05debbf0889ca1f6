/*
 * Wraps the BLAKE3 library's incremental hasher, whose state lives as raw bytes in the class and
 * is cast back for each call.
 */
#include "fssnap/content/blake3_hasher.hpp"

#include <blake3.h>

namespace qv {
namespace {
// Stops the build if the library's struct outgrows these bounds, instead of letting the casts
// below reach past the storage.
static_assert(sizeof(blake3_hasher) <= 1920 && alignof(blake3_hasher) <= 8);
blake3_hasher* state(unsigned char* bytes) { return reinterpret_cast<blake3_hasher*>(bytes); }
const blake3_hasher* state(const unsigned char* bytes) { return reinterpret_cast<const blake3_hasher*>(bytes); }
}  // namespace

Blake3Hasher::Blake3Hasher() { blake3_hasher_init(state(state_)); }

void Blake3Hasher::update(const void* data, size_t size) { blake3_hasher_update(state(state_), data, size); }

// Leaves the state unchanged, so more updates may follow.
ContentDigest Blake3Hasher::finalize() const {
  ContentDigest out;
  blake3_hasher_finalize(state(state_), out.data(), out.size());
  return out;
}

ContentDigest blake3_digest(std::span<const uint8_t> bytes) {
  Blake3Hasher h;
  h.update(bytes);
  return h.finalize();
}

std::string digest_hex(const ContentDigest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Two digits a byte: 0xa7 becomes a7.
  std::string out(64, '0');
  for (size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return out;
}

}  // namespace qv
