/*
 * Converts native file identities to and from bytes and hashes them.
 * content_source_identity_message lays the identity out in a fixed byte order, and
 * content_source_identity takes the BLAKE3 digest of exactly those bytes, so any change to the
 * layout changes every digest.
 */
#include "fstree/native_source.hpp"

#include <blake3.h>
#include <time.h>

#include <cstring>

namespace qv {
namespace {

uint8_t* put_le(uint8_t* at, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
  return at + bytes;
}

}  // namespace

ContentTime ContentTime::now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ContentTime{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

uint64_t NativeSource::inode() const {
  uint64_t ino = 0;
  // Lowest byte first, the reverse of file_id_of_inode: inode 0x0102 is stored as 2, 1 and then
  // zeros.
  for (size_t i = 0; i < 8; ++i) ino |= static_cast<uint64_t>(file_id[i]) << (8 * i);
  return ino;
}

std::array<uint8_t, 16> NativeSource::file_id_of_inode(uint64_t inode) {
  std::array<uint8_t, 16> id{};
  for (size_t i = 0; i < 8; ++i) id[i] = static_cast<uint8_t>(inode >> (8 * i));
  return id;
}

// Returns the number of bytes used, since the creation time is optional. With a 16-byte file id
// that is 36 + 5 + 8 + 16 + 1 = 66 bytes, or 78 with the time; the flag byte tells the two forms
// apart.
size_t content_source_identity_message(const NativeSource& source, SourceIdentityMessage& out) {
  static constexpr char kDomain[] = "quorvan2 content source identity v1";  // with its zero byte: 36 bytes
  static_assert(sizeof(kDomain) == 36);
  uint8_t* at = out.data();
  std::memcpy(at, kDomain, sizeof(kDomain));
  at += sizeof(kDomain);
  std::memcpy(at, "linux", 5);
  at = put_le(at + 5, source.volume, 8);
  std::memcpy(at, source.file_id.data(), source.file_id.size());
  at += source.file_id.size();
  *at++ = source.created ? 1 : 0;
  if (source.created) {
    at = put_le(at, static_cast<uint64_t>(source.created->seconds), 8);
    at = put_le(at, source.created->nanos, 4);
  }
  return static_cast<size_t>(at - out.data());
}

ContentDigest content_source_identity(const NativeSource& source) {
  SourceIdentityMessage message;
  const size_t length = content_source_identity_message(source, message);
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, message.data(), length);
  ContentDigest out;
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

}  // namespace qv
