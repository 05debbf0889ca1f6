#include "fstree/lowercased_pool.hpp"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>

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

namespace {
// Appends the keys of names [first, end) to a chunk.
void fill_chunk(LowercasedChunk& c, const NamePool& names, uint64_t first, uint64_t end) {
  c.offsets.reserve(c.offsets.size() + (end - first));
  for (uint64_t id = first; id < end; ++id) {
    std::string_view name = names.bytes(static_cast<NameId>(id));
    // Only absurdly long names could overflow a chunk's 32-bit offsets;
    // such a name sorts as empty rather than corrupting its neighbours.
    if (c.bytes.size() + 4 * name.size() < 0xFFFFFFFFull) append_name_key(c.bytes, name);
    c.offsets.push_back(static_cast<uint32_t>(c.bytes.size()));
  }
}
}  // namespace

std::shared_ptr<const LowercasedPool> LowercasedPool::extend(std::shared_ptr<const LowercasedPool> previous,
                                                             const NamePool& names) {
  if (previous && previous->covered_ >= names.size()) return previous;
  auto pool = std::make_shared<LowercasedPool>();
  if (previous) {
    pool->chunks_ = previous->chunks_;
    pool->covered_ = previous->covered_;
  }
  const uint64_t total = names.size();
  uint64_t id = pool->covered_;
  // Finish the partly filled last chunk; `previous` (and perhaps its readers)
  // still holds it, so it is copied first.
  if (id % kChunkSize != 0) {
    auto last = std::make_shared<LowercasedChunk>(*pool->chunks_.back());
    uint64_t end = std::min<uint64_t>(total, (id / kChunkSize + 1) * kChunkSize);
    fill_chunk(*last, names, id, end);
    pool->chunks_.back() = std::move(last);
    id = end;
  }
  // Whole new chunks are independent of each other: fill them side by side.
  size_t first_new = pool->chunks_.size();
  size_t new_chunks = static_cast<size_t>((total - id + kChunkSize - 1) / kChunkSize);
  for (size_t k = 0; k < new_chunks; ++k) pool->chunks_.push_back(std::make_shared<LowercasedChunk>());
  auto fill = [&](size_t k) {
    uint64_t begin = id + uint64_t(k) * kChunkSize;
    fill_chunk(*pool->chunks_[first_new + k], names, begin, std::min<uint64_t>(total, begin + kChunkSize));
  };
  if (new_chunks <= 1) {
    for (size_t k = 0; k < new_chunks; ++k) fill(k);
  } else {
    tbb::this_task_arena::isolate([&] { tbb::parallel_for(size_t(0), new_chunks, fill); });
  }
  pool->covered_ = total;
  return pool;
}

}  // namespace qv
