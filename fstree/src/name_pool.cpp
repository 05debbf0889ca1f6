#include "fstree/name_pool.hpp"

#include <absl/container/flat_hash_set.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <random>
#include <system_error>
#include <thread>

#include "fstree/prefaulting_allocator.hpp"
#include "fsutils/unicode.hpp"
#include "siphash.hpp"

namespace qv {
namespace {

std::atomic<uint64_t> g_next_identity{1};

// Where an index reads the names it holds: through its pool, or, while a
// builder fills it, straight from the pool's storage as it was when the
// build began (the builder never reads the pool object, which the writer
// changes meanwhile).
struct PoolView {
  const NamePool* pool = nullptr;  // null: the fixed storage below
  const char* data = nullptr;
  const uint32_t* offsets = nullptr;
  std::vector<uint64_t> wraps;

  std::string_view get(uint32_t id) const {
    if (pool) [[likely]]
      return pool->bytes(id);
    uint64_t begin = offset(id), end = offset(id + 1);
    return std::string_view(data + begin, end - begin);
  }
  // As NamePool::offset, on the fixed storage.
  uint64_t offset(size_t i) const {
    uint64_t high = 0;
    for (uint64_t w : wraps) high += (i >= w);
    return (high << 32) | offsets[i];
  }
};

// A name whose index hash is already known: lookups with it hash nothing.
struct Prehashed {
  std::string_view bytes;
  size_t hash;
};

// How many names intern_all probes side by side, stage by stage.
constexpr size_t kProbeWindow = 16;

// A build starts when the index can take fewer names than the writer's
// headroom plus this fraction of all it can hold.
constexpr size_t kBuildLeadDivisor = 8;

// How many names a builder adds between two looks at whether its build was
// abandoned.
constexpr size_t kAbandonCheck = 4096;

}  // namespace

uint64_t NameHashKeys::hash(std::string_view bytes) const { return siphash13_name(k0, k1, bytes); }

namespace {
// The index's storage. A large index is filled at random places right
// after it is allocated, every page of it: its whole 2 MiB pages come as
// huge pages, mapped at once, instead of a fault per 4 KiB page (on a
// virtual machine tens of milliseconds for an index of a million names).
// Nothing is rounded up: the old index and the new one are both held
// while it grows.
template <class T>
using IndexAllocator = PrefaultingAllocator<T, false>;
}  // namespace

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
  absl::flat_hash_set<uint32_t, Hash, Eq, IndexAllocator<uint32_t>> set;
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

  Index(std::unique_ptr<PoolView> v, uint64_t k0, uint64_t k1)
      : view(std::move(v)), set(0, Hash{view.get(), k0, k1}, Eq{view.get()}) {}
  Index(const NamePool* pool, uint64_t k0, uint64_t k1)
      : Index(std::make_unique<PoolView>(PoolView{.pool = pool, .wraps = {}}), k0, k1) {}
};

// A larger index being built on a thread of its own. The writer publishes
// each name it appends; the builder adds the published names, and stops
// when it has added them all (names published later are added when the
// index is installed) or when the build is abandoned.
struct NamePool::Build {
  std::unique_ptr<Index> index;  // reads the fixed storage until joined
  size_t capacity = 0;           // names the index is sized for
  std::atomic<size_t> published{0};
  std::atomic<bool> abandoned{false};
  std::atomic<bool> finished{false};
  std::exception_ptr failure;  // set by the builder before `finished`
  std::thread thread;

  void run() {
    try {
      index->set.reserve(capacity);
      size_t covered = 0;
      for (;;) {
        const size_t names = published.load(std::memory_order_acquire);
        if (names == covered) break;
        for (size_t id = covered; id < names; ++id) {
          if (id % kAbandonCheck == 0 && abandoned.load(std::memory_order_relaxed)) {
            finished.store(true, std::memory_order_release);
            return;
          }
          index->add(static_cast<uint32_t>(id));
        }
        covered = names;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    finished.store(true, std::memory_order_release);
  }
};

NamePool::NamePool() : data_(std::make_unique<PodVector<char>>()) {
  offsets_.push_back(0);
  std::random_device rd;
  k0_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  k1_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  identity_ = g_next_identity.fetch_add(1, std::memory_order_relaxed);
}

NamePool::~NamePool() { abandon_build(); }

// The index reads names through a pointer to its pool: a move repoints it.
// A running build goes along as it is: it reads the storage, which stays
// where it is.
NamePool::NamePool(NamePool&& o) noexcept
    : data_(std::move(o.data_)),
      offsets_(std::move(o.offsets_)),
      wraps_(std::move(o.wraps_)),
      index_(std::move(o.index_)),
      build_(std::move(o.build_)),
      k0_(o.k0_),
      k1_(o.k1_),
      identity_(o.identity_),
      duplicates_(o.duplicates_) {
  if (index_) index_->view->pool = this;
  if (build_ && !build_->thread.joinable()) build_->index->view->pool = this;
  o.data_ = std::make_unique<PodVector<char>>();
  o.offsets_.clear();
  o.offsets_.push_back(0);
  o.wraps_.clear();
}

NamePool& NamePool::operator=(NamePool&& o) noexcept {
  if (this != &o) {
    abandon_build();  // before the storage it reads goes
    data_ = std::move(o.data_);
    offsets_ = std::move(o.offsets_);
    wraps_ = std::move(o.wraps_);
    index_ = std::move(o.index_);
    build_ = std::move(o.build_);
    k0_ = o.k0_;
    k1_ = o.k1_;
    identity_ = o.identity_;
    duplicates_ = o.duplicates_;
    if (index_) index_->view->pool = this;
    if (build_ && !build_->thread.joinable()) build_->index->view->pool = this;
    o.data_ = std::make_unique<PodVector<char>>();
    o.offsets_.clear();
    o.offsets_.push_back(0);
    o.wraps_.clear();
  }
  return *this;
}

void NamePool::push(std::string_view bytes) {
  if (build_) keep_storage_for_build(1, bytes.size());
  uint64_t before = data_->size();
  data_->append(bytes.data(), bytes.size());
  uint64_t after = data_->size();
  if ((after >> 32) != (before >> 32)) wraps_.push_back(offsets_.size());
  offsets_.push_back(static_cast<uint32_t>(after));
  if (build_) build_->published.store(size(), std::memory_order_release);
}

void NamePool::reserve(size_t names, size_t bytes) {
  if (build_) keep_storage_for_build(names, bytes);
  offsets_.reserve(offsets_.size() + names);
  data_->reserve(data_->size() + bytes);
}

void NamePool::keep_storage_for_build(size_t names, size_t bytes) {
  if (!build_->thread.joinable()) return;
  const uint64_t used = data_->size();
  const bool moves = offsets_.size() + names > offsets_.capacity() || used + bytes > data_->capacity();
  const bool wraps = ((used + bytes) >> 32) != (used >> 32);
  if (moves || wraps) join_build();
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

bool NamePool::index_needs_growth(size_t headroom) const { return index_ && index_room() < headroom; }

size_t NamePool::index_room() const {
  const size_t capacity = index_->set.capacity();
  const size_t limit = capacity - capacity / 8;
  return limit > index_->set.size() ? limit - index_->set.size() : 0;
}

size_t NamePool::build_lead(size_t headroom) const {
  const size_t capacity = index_->set.capacity();
  return headroom + (capacity - capacity / 8) / kBuildLeadDivisor;
}

bool NamePool::index_growth_due(size_t headroom, size_t needed) const {
  if (!index_) return false;
  if (!build_) return index_room() < build_lead(headroom) || index_room() < needed;
  return !build_->thread.joinable() || build_->finished.load(std::memory_order_acquire) || index_room() < needed;
}

void NamePool::grow_index(size_t headroom, size_t needed) {
  if (!index_) return;
  if (build_ && (!build_->thread.joinable() || build_->finished.load(std::memory_order_acquire))) install_build();
  if (!build_ && (index_room() < build_lead(headroom) || index_room() < needed))
    start_build(std::max(headroom, needed));
  if (build_ && index_room() < needed) install_build();
}

void NamePool::finish_index_growth() {
  if (build_) install_build();
}

void NamePool::start_build(size_t headroom) {
  const size_t names = size();
  const size_t lead = build_lead(headroom);
  auto build = std::make_unique<Build>();
  // Twice the current size, as the index would grow by itself.
  const size_t capacity = index_->set.capacity();
  build->capacity = std::max(2 * (capacity - capacity / 8), names + lead + headroom);
  // Room for every name the current index can still take, and bytes for
  // them at twice the mean length so far: the storage must not move while
  // the builder reads it. Unused room costs address space only.
  const size_t more = index_room() + headroom;
  const size_t mean = names > 1 ? byte_count() / names + 1 : 16;
  if (offsets_.size() + more > offsets_.capacity())
    offsets_.reserve(std::max(offsets_.size() + more, 2 * offsets_.capacity()));
  if (byte_count() + 2 * mean * more > data_->capacity())
    data_->reserve(std::max(data_->size() + 2 * mean * more, 2 * data_->capacity()));
  auto view = std::make_unique<PoolView>(PoolView{.data = data_->data(), .offsets = offsets_.data(), .wraps = wraps_});
  build->index = std::make_unique<Index>(std::move(view), k0_, k1_);
  build->published.store(names, std::memory_order_relaxed);
  Build* b = build.get();
  try {
    build->thread = std::thread([b] {
      ::pthread_setname_np(::pthread_self(), "name_index");  // seen apart in profiles
      b->run();
    });
  } catch (const std::system_error&) {
    b->run();  // no thread to be had: build it here
  }
  build_ = std::move(build);
}

void NamePool::join_build() {
  if (build_->thread.joinable()) build_->thread.join();
  build_->index->view->pool = this;
}

void NamePool::install_build() {
  join_build();
  std::unique_ptr<Build> build = std::move(build_);
  if (build->failure) std::rethrow_exception(build->failure);
  Index& index = *build->index;
  for (size_t id = index.covered; id < size(); ++id) index.add(static_cast<uint32_t>(id));
  duplicates_ = duplicates_ || index.duplicates;
  index_ = std::move(build->index);
}

void NamePool::abandon_build() {
  if (!build_) return;
  build_->abandoned.store(true, std::memory_order_relaxed);
  if (build_->thread.joinable()) build_->thread.join();
  build_.reset();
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
  abandon_build();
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
  // A built index that is not installed yet: the builder no longer touches it.
  if (build_ && build_->finished.load(std::memory_order_acquire) && build_->index)
    n += build_->index->set.capacity() * (sizeof(uint32_t) + 1);
  return n;
}

}  // namespace qv
