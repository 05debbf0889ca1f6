#pragma once
// Lowercased forms of a snapshot's names, for name order and search.
// Names are held in chunks of 65536 consecutive ids; chunks and the pool
// are shared and immutable once handed out, so a reader keeps a consistent
// copy while the snapshot's names grow (extension copies what it changes).
//
// The lowercased form of a name is the lowercase of its NFC form: names that
// differ only in normalisation sort and search alike.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fstree/node.hpp"

namespace qv {

class NamePool;

// A chunk holds at most 65536 names of at most a few KiB each, so 32-bit
// offsets suffice.
struct LowercasedChunk {
  std::string bytes;
  std::vector<uint32_t> offsets{0};
  size_t size() const { return offsets.size() - 1; }
};

class LowercasedPool {
 public:
  static constexpr uint32_t kChunkBits = 16;
  static constexpr uint32_t kChunkSize = 1u << kChunkBits;

  // Lowercased bytes of name `id`; the id must be covered (fatal otherwise).
  std::string_view name(NameId id) const {
    const LowercasedChunk& c = *chunks_[id >> kChunkBits];
    uint32_t i = id & (kChunkSize - 1);
    return std::string_view(c.bytes).substr(c.offsets[i], c.offsets[i + 1] - c.offsets[i]);
  }
  uint64_t covered() const { return covered_; }
  size_t heap_bytes() const;

  // A pool covering every name of `names`, reusing what `previous` already
  // holds. Chunks that `previous` shares are copied before being extended.
  static std::shared_ptr<const LowercasedPool> extend(std::shared_ptr<const LowercasedPool> previous,
                                                      const NamePool& names);

 private:
  std::vector<std::shared_ptr<LowercasedChunk>> chunks_;
  uint64_t covered_ = 0;
};

// The lowercased form used for name order: NFC, then lowercase.
void append_name_key(std::string& out, std::string_view name);

}  // namespace qv
