#include "fstree/lowercased_pool.hpp"

#include "fstree/name_pool.hpp"
#include "fsutils/unicode.hpp"

namespace qv {

void append_name_key(std::string& out, std::string_view name) {
  if (unicode::is_ascii(name) || unicode::nfc_quick_check(name) == unicode::QuickCheck::yes) {
    unicode::append_lower(out, name);
  } else {
    unicode::append_lower(out, unicode::to_nfc(name));
  }
}

size_t LowercasedPool::heap_bytes() const {
  size_t n = chunks_.capacity() * sizeof(chunks_[0]);
  for (const auto& c : chunks_) n += sizeof(*c) + c->bytes.capacity() + c->offsets.capacity() * sizeof(uint32_t);
  return n;
}

std::shared_ptr<const LowercasedPool> LowercasedPool::extend(std::shared_ptr<const LowercasedPool> previous,
                                                             const NamePool& names) {
  if (previous && previous->covered_ >= names.size()) return previous;
  auto pool = std::make_shared<LowercasedPool>();
  if (previous) {
    pool->chunks_ = previous->chunks_;
    pool->covered_ = previous->covered_;
    // The last chunk is still held by `previous` (and perhaps its readers):
    // copy it before appending.
    if (!pool->chunks_.empty() && pool->chunks_.back()->size() < kChunkSize)
      pool->chunks_.back() = std::make_shared<LowercasedChunk>(*pool->chunks_.back());
  }
  for (uint64_t id = pool->covered_; id < names.size(); ++id) {
    if ((id & (kChunkSize - 1)) == 0) {
      pool->chunks_.push_back(std::make_shared<LowercasedChunk>());
      pool->chunks_.back()->offsets.reserve(std::min<uint64_t>(kChunkSize, names.size() - id) + 1);
    }
    LowercasedChunk& c = *pool->chunks_.back();
    std::string_view name = names.bytes(static_cast<NameId>(id));
    // Only absurdly long names could overflow a chunk's 32-bit offsets;
    // such a name sorts as empty rather than corrupting its neighbours.
    if (c.bytes.size() + 4 * name.size() < 0xFFFFFFFFull) append_name_key(c.bytes, name);
    c.offsets.push_back(static_cast<uint32_t>(c.bytes.size()));
  }
  pool->covered_ = names.size();
  return pool;
}

}  // namespace qv
