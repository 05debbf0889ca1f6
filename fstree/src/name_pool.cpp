#include "fstree/name_pool.hpp"

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "fsutils/unicode.hpp"
#include "siphash.hpp"

namespace qv {
namespace {

std::atomic<uint64_t> g_next_identity{1};

struct PoolView {
  const NamePool* pool;
  std::string_view get(uint32_t id) const { return pool->bytes(id); }
};

// A name whose index hash is already known: lookups with it hash nothing.
struct Prehashed {
  std::string_view bytes;
  size_t hash;
};

// How many names intern_all probes side by side, stage by stage.
constexpr size_t kProbeWindow = 16;

}  // namespace

uint64_t NameHashKeys::hash(std::string_view bytes) const { return siphash13_name(k0, k1, bytes); }

// Set of name ids hashed by their bytes; looked up by bytes.
struct NamePool::Index {
  // A probe that finds nothing: for every id whose hash tag matches, it
  // asks the cache for what the next step of a real lookup reads (the
  // id's offsets, or with those at hand, its bytes), so that the misses of
  // several lookups overlap instead of following one another.
  struct Touch {
    size_t hash;
    bool bytes;  // false: the offsets
  };
  struct Hash {
    using is_transparent = void;
    const PoolView* view;
    uint64_t k0, k1;
    size_t operator()(uint32_t id) const { return siphash13_name(k0, k1, view->get(id)); }
    size_t operator()(std::string_view s) const { return siphash13_name(k0, k1, s); }
    size_t operator()(const Prehashed& p) const { return p.hash; }
    size_t operator()(const Touch& t) const { return t.hash; }
  };
  struct Eq {
    using is_transparent = void;
    const PoolView* view;
    bool operator()(uint32_t a, const Touch& t) const {
      const NamePool& pool = *view->pool;
      if (t.bytes)
        __builtin_prefetch(pool.data_->data() + pool.offset(a));
      else
        __builtin_prefetch(pool.offsets_.data() + a);
      return false;
    }
    bool operator()(uint32_t a, uint32_t b) const { return a == b || view->get(a) == view->get(b); }
    bool operator()(uint32_t a, std::string_view b) const { return view->get(a) == b; }
    bool operator()(std::string_view a, uint32_t b) const { return a == view->get(b); }
    bool operator()(uint32_t a, const Prehashed& b) const { return view->get(a) == b.bytes; }
    bool operator()(const Prehashed& a, uint32_t b) const { return a.bytes == view->get(b); }
  };
  // The view lives on the heap so that moving the pool keeps the pointers valid.
  std::unique_ptr<PoolView> view;
  absl::flat_hash_set<uint32_t, Hash, Eq> set;
  size_t covered = 0;       // names 0 .. covered-1 are in the set
  bool duplicates = false;  // two of them had equal bytes

  // Adds the next name; the later id wins when its bytes are present.
  void add(uint32_t id) {
    auto [it, inserted] = set.insert(id);
    if (!inserted) {
      set.erase(it);
      set.insert(id);
      duplicates = true;
    }
    covered = id + 1;
  }

  Index(const NamePool* pool, uint64_t k0, uint64_t k1)
      : view(std::make_unique<PoolView>(PoolView{pool})),
        set(0, Hash{view.get(), k0, k1}, Eq{view.get()}) {}
};

NamePool::NamePool() : data_(std::make_unique<PodVector<char>>()) {
  offsets_.push_back(0);
  std::random_device rd;
  k0_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  k1_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  identity_ = g_next_identity.fetch_add(1, std::memory_order_relaxed);
}

NamePool::~NamePool() = default;

// The index reads names through a pointer to its pool: a move repoints it.
NamePool::NamePool(NamePool&& o) noexcept
    : data_(std::move(o.data_)),
      offsets_(std::move(o.offsets_)),
      wraps_(std::move(o.wraps_)),
      index_(std::move(o.index_)),
      k0_(o.k0_),
      k1_(o.k1_),
      identity_(o.identity_),
      duplicates_(o.duplicates_) {
  if (index_) index_->view->pool = this;
  o.data_ = std::make_unique<PodVector<char>>();
  o.offsets_.clear();
  o.offsets_.push_back(0);
  o.wraps_.clear();
}

NamePool& NamePool::operator=(NamePool&& o) noexcept {
  if (this != &o) {
    data_ = std::move(o.data_);
    offsets_ = std::move(o.offsets_);
    wraps_ = std::move(o.wraps_);
    index_ = std::move(o.index_);
    k0_ = o.k0_;
    k1_ = o.k1_;
    identity_ = o.identity_;
    duplicates_ = o.duplicates_;
    if (index_) index_->view->pool = this;
    o.data_ = std::make_unique<PodVector<char>>();
    o.offsets_.clear();
    o.offsets_.push_back(0);
    o.wraps_.clear();
  }
  return *this;
}

void NamePool::push(std::string_view bytes) {
  uint64_t before = data_->size();
  data_->append(bytes.data(), bytes.size());
  uint64_t after = data_->size();
  if ((after >> 32) != (before >> 32)) wraps_.push_back(offsets_.size());
  offsets_.push_back(static_cast<uint32_t>(after));
}

void NamePool::reserve(size_t names, size_t bytes) {
  offsets_.reserve(offsets_.size() + names);
  data_->reserve(data_->size() + bytes);
}

void NamePool::build_index() {
  if (index_) return;
  index_ = std::make_unique<Index>(this, k0_, k1_);
  index_->set.reserve(size());
  for (uint32_t id = 0; id < size(); ++id) {
    auto [it, inserted] = index_->set.insert(id);
    if (!inserted) {
      // The later id wins, as a lookup of these bytes must give it.
      index_->set.erase(it);
      index_->set.insert(id);
      duplicates_ = true;
    }
  }
}

Result<NameId> NamePool::intern(std::string_view bytes) {
  build_index();
  return intern_hashed(bytes, siphash13_name(k0_, k1_, bytes));
}

// One probe for a found name and for a new one alike: the slot a miss finds
// is where the new id goes.
Result<NameId> NamePool::intern_hashed(std::string_view bytes, size_t hash) {
  const Prehashed key{bytes, hash};
  if (size() > 0xFFFFFFFFull) {
    auto it = index_->set.find(key);
    if (it != index_->set.end()) return *it;
    return fail("snapshot name IDs exhausted");
  }
  const NameId next = static_cast<NameId>(size());
  auto it = index_->set.lazy_emplace(key, [&](const auto& construct) {
    push(bytes);
    construct(next);
  });
  return *it;
}

Result<NameId> NamePool::intern(std::string_view bytes, uint64_t hash) {
  build_index();
  return intern_hashed(bytes, hash);
}

size_t NamePool::intern_all(std::span<const std::string_view> names, std::span<NameId> ids) {
  std::vector<uint64_t> hashes(names.size());
  for (size_t i = 0; i < names.size(); ++i) hashes[i] = siphash13_name(k0_, k1_, names[i]);
  return intern_all(names, hashes, ids);
}

size_t NamePool::intern_all(std::span<const std::string_view> names, std::span<const uint64_t> hashes,
                            std::span<NameId> ids) {
  if (ids.size() < names.size() || hashes.size() < names.size())
    fatal("intern_all given fewer ids or hashes than names");
  build_index();
  // A lookup on a large pool is a chain of cache misses: the index's
  // control bytes and slots, then the found id's offsets, then its bytes
  // for the comparison. A window of names takes each step together before
  // the real lookups run, so that each step's misses overlap.
  auto& set = index_->set;
  for (size_t base = 0; base < names.size(); base += kProbeWindow) {
    const size_t end = std::min(names.size(), base + kProbeWindow);
    if (end - base > 1) {
      for (size_t i = base; i < end; ++i) set.prefetch(Prehashed{names[i], hashes[i]});
      for (size_t i = base; i < end; ++i) set.find(Index::Touch{hashes[i], false}, hashes[i]);
      for (size_t i = base; i < end; ++i) set.find(Index::Touch{hashes[i], true}, hashes[i]);
    }
    for (size_t i = base; i < end; ++i) {
      auto id = intern_hashed(names[i], hashes[i]);
      if (!id) return i;
      ids[i] = *id;
    }
  }
  return names.size();
}

Result<NameId> NamePool::append(std::string_view bytes) {
  if (size() > 0xFFFFFFFFull) return fail("snapshot name IDs exhausted");
  NameId id = static_cast<NameId>(size());
  push(bytes);
  if (index_) {
    auto [it, inserted] = index_->set.insert(id);
    if (!inserted) {
      index_->set.erase(it);
      index_->set.insert(id);
      duplicates_ = true;
    }
  }
  return id;
}

bool NamePool::index_needs_growth(size_t headroom) const {
  if (!index_) return false;
  size_t capacity = index_->set.capacity();
  return index_->set.size() + headroom > capacity - capacity / 8;
}

void NamePool::IndexDeleter::operator()(Index* index) const { delete index; }

NamePool::PreparedIndex NamePool::prepare_index(size_t capacity) const {
  if (!index_) return nullptr;
  PreparedIndex index(new Index(this, k0_, k1_));
  index->set.reserve(std::max(capacity, size()));
  for (uint32_t id = 0; id < size(); ++id) index->add(id);
  return index;
}

void NamePool::install_index(PreparedIndex index) {
  if (!index || index->view->pool != this) fatal("name index prepared from another pool");
  for (size_t id = index->covered; id < size(); ++id) index->add(static_cast<uint32_t>(id));
  duplicates_ = duplicates_ || index->duplicates;
  index_.reset(index.release());
}

NameId NamePool::canonical_id(NameId id) {
  build_index();
  std::string_view name = bytes(id);
  if (!duplicates_) {
    switch (unicode::nfc_quick_check(name)) {
      case unicode::QuickCheck::yes: return id;
      case unicode::QuickCheck::maybe:
        if (unicode::to_nfc(name) == name) return id;
        break;
      case unicode::QuickCheck::no: break;
    }
  }
  std::string nfc = unicode::is_ascii(name) ? std::string(name) : unicode::to_nfc(name);
  auto it = index_->set.find(std::string_view(nfc));
  return it == index_->set.end() ? id : *it;
}

size_t NamePool::heap_bytes() const {
  size_t n = data_->heap_bytes() + offsets_.heap_bytes() + wraps_.capacity() * sizeof(uint64_t);
  if (index_) n += index_->set.capacity() * (sizeof(uint32_t) + 1);
  return n;
}

}  // namespace qv
