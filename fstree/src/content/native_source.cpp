#include "fstree/native_source.hpp"

#include <blake3.h>
#include <time.h>

#include <cstring>

namespace qv {
namespace {

void put_le(blake3_hasher& h, uint64_t value, size_t bytes) {
  uint8_t buf[8];
  for (size_t i = 0; i < bytes; ++i) buf[i] = static_cast<uint8_t>(value >> (8 * i));
  blake3_hasher_update(&h, buf, bytes);
}

}  // namespace

ContentTime ContentTime::now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ContentTime{static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec)};
}

uint64_t NativeSource::inode() const {
  uint64_t ino = 0;
  for (size_t i = 0; i < 8; ++i) ino |= static_cast<uint64_t>(file_id[i]) << (8 * i);
  return ino;
}

std::array<uint8_t, 16> NativeSource::file_id_of_inode(uint64_t inode) {
  std::array<uint8_t, 16> id{};
  for (size_t i = 0; i < 8; ++i) id[i] = static_cast<uint8_t>(inode >> (8 * i));
  return id;
}

ContentDigest content_source_identity(const NativeSource& source) {
  static constexpr char kDomain[] = "quorvan2 content source identity v1";  // with its zero byte: 36 bytes
  static_assert(sizeof(kDomain) == 36);
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, kDomain, sizeof(kDomain));
  blake3_hasher_update(&h, "linux", 5);
  put_le(h, source.volume, 8);
  blake3_hasher_update(&h, source.file_id.data(), source.file_id.size());
  const uint8_t present = source.created ? 1 : 0;
  blake3_hasher_update(&h, &present, 1);
  if (source.created) {
    put_le(h, static_cast<uint64_t>(source.created->seconds), 8);
    put_le(h, source.created->nanos, 4);
  }
  ContentDigest out;
  blake3_hasher_finalize(&h, out.data(), out.size());
  return out;
}

}  // namespace qv
