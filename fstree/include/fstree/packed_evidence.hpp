#pragma once
// Content evidence as the snapshot's and the runtime's maps keep it, and
// the map that keeps it.
//
// A content pass stores an observation and a source binding for each of
// tens of thousands of files, in storage reserved while planning. On a
// virtual machine every fresh page of it costs about 3 ms per MiB to clear,
// so the bytes per entry matter more than a few instructions per access:
// - A packed record drops the padding of the optional times (24 bytes each
//   in ContentTime's optional, 12 here with their presence in one byte of
//   flags) and aligns to 4 bytes: 112 instead of 156 bytes for an
//   observation, 72 instead of 108 for a source.
// - CompactIdMap keeps the records in one dense vector, in insertion
//   order, and only a small index (id -> position) in a hash table: the
//   table's empty slots cost 8 bytes each rather than a whole record, and
//   the records grow with the real count, not the next power of two.
// Packing is lossless: unpack(pack(x)) == x for every value.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fstree/content_observation.hpp"
#include "fstree/native_source.hpp"
#include "fstree/prefaulting_allocator.hpp"

namespace qv {

// A ContentTime in 12 bytes at 4-byte alignment; presence is kept by the
// owner's flags.
struct PackedTime {
  uint32_t words[3] = {0, 0, 0};

  static PackedTime of(const std::optional<ContentTime>& t) {
    PackedTime p;
    if (!t) return p;
    std::memcpy(p.words, &t->seconds, sizeof(int64_t));
    p.words[2] = t->nanos;
    return p;
  }
  ContentTime time() const {
    ContentTime t;
    std::memcpy(&t.seconds, words, sizeof(int64_t));
    t.nanos = words[2];
    return t;
  }
};

struct PackedStamp {
  uint32_t logical_size[2] = {0, 0};
  PackedTime mtime;
  PackedTime change_time;
};

namespace packed_flag {
inline constexpr uint8_t mtime = 1;
inline constexpr uint8_t change_time = 2;
inline constexpr uint8_t observed_at = 4;  // observation: observed_at; source: created
inline constexpr uint8_t source_identity = 8;
inline constexpr uint8_t stale = 16;
}  // namespace packed_flag

namespace packed_detail {
inline uint8_t pack_stamp(const SourceStamp& s, PackedStamp& out) {
  std::memcpy(out.logical_size, &s.logical_size, sizeof(uint64_t));
  out.mtime = PackedTime::of(s.mtime);
  out.change_time = PackedTime::of(s.change_time);
  return (s.mtime ? packed_flag::mtime : 0) | (s.change_time ? packed_flag::change_time : 0);
}
inline SourceStamp unpack_stamp(const PackedStamp& p, uint8_t flags) {
  SourceStamp s;
  std::memcpy(&s.logical_size, p.logical_size, sizeof(uint64_t));
  if (flags & packed_flag::mtime) s.mtime = p.mtime.time();
  if (flags & packed_flag::change_time) s.change_time = p.change_time.time();
  return s;
}
}  // namespace packed_detail

struct PackedObservation {
  PackedStamp stamp;
  PackedTime observed_at;
  ContentDigest digest{};
  ContentDigest source_identity{};
  uint8_t flags = 0;

  static PackedObservation of(const ContentObservation& o) {
    PackedObservation p;
    p.flags = packed_detail::pack_stamp(o.stamp, p.stamp);
    p.observed_at = PackedTime::of(o.observed_at);
    p.digest = o.digest;
    if (o.source_identity) p.source_identity = *o.source_identity;
    p.flags |= (o.observed_at ? packed_flag::observed_at : 0) |
               (o.source_identity ? packed_flag::source_identity : 0) | (o.stale ? packed_flag::stale : 0);
    return p;
  }
  ContentObservation unpack() const {
    ContentObservation o;
    o.stamp = packed_detail::unpack_stamp(stamp, flags);
    if (flags & packed_flag::observed_at) o.observed_at = observed_at.time();
    o.digest = digest;
    if (flags & packed_flag::source_identity) o.source_identity = source_identity;
    o.stale = flags & packed_flag::stale;
    return o;
  }
  bool counts() const { return !(flags & packed_flag::stale); }
  void mark_stale() { flags |= packed_flag::stale; }
};

struct PackedSource {
  uint32_t volume[2] = {0, 0};
  std::array<uint8_t, 16> file_id{};
  PackedTime created;
  PackedStamp stamp;
  uint8_t flags = 0;

  static PackedSource of(const NativeSource& s) {
    PackedSource p;
    std::memcpy(p.volume, &s.volume, sizeof(uint64_t));
    p.file_id = s.file_id;
    p.created = PackedTime::of(s.created);
    p.flags = packed_detail::pack_stamp(s.stamp, p.stamp) | (s.created ? packed_flag::observed_at : 0);
    return p;
  }
  NativeSource unpack() const {
    NativeSource s;
    std::memcpy(&s.volume, volume, sizeof(uint64_t));
    s.file_id = file_id;
    if (flags & packed_flag::observed_at) s.created = created.time();
    s.stamp = packed_detail::unpack_stamp(stamp, flags);
    return s;
  }
};

static_assert(sizeof(PackedObservation) == 112 && alignof(PackedObservation) == 4);
static_assert(sizeof(PackedSource) == 72 && alignof(PackedSource) == 4);

// Records by node id: a dense vector of (id, record) in insertion order
// (an erase moves the last record into the gap) and an index of positions.
// The index is a hash table, or, once a reservation expects records for at
// least a quarter of the ids below its bound, an array by id: no larger
// then, and a pass that looks its files up in id order finds them in
// neighbouring slots instead of at random. All of it takes its storage from
// PrefaultingAllocator, so a reserve() maps its pages at once.
template <class Packed>
class CompactIdMap {
 public:
  struct Entry {
    uint32_t id;
    Packed value;
  };

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  bool contains(uint32_t id) const { return !entries_.empty() && position(id) != kNone; }

  const Packed* find(uint32_t id) const {
    if (entries_.empty()) return nullptr;
    const uint32_t at = position(id);
    return at == kNone ? nullptr : &entries_[at].value;
  }
  Packed* find(uint32_t id) { return const_cast<Packed*>(std::as_const(*this).find(id)); }

  // The record of `id`, inserted as `value` when absent; whether it was.
  std::pair<Packed*, bool> try_emplace(uint32_t id, const Packed& value) {
    if (const uint32_t at = position(id); at != kNone) return {&entries_[at].value, false};
    set_position(id, static_cast<uint32_t>(entries_.size()));
    entries_.push_back({id, value});
    return {&entries_.back().value, true};
  }
  void insert_or_assign(uint32_t id, const Packed& value) {
    auto [record, inserted] = try_emplace(id, value);
    if (!inserted) *record = value;
  }
  bool erase(uint32_t id) {
    const uint32_t at = position(id);
    if (at == kNone) return false;
    clear_position(id);
    if (at + 1 != entries_.size()) {
      entries_[at] = entries_.back();
      set_position(entries_[at].id, at);
    }
    entries_.pop_back();
    return true;
  }
  // Room for `count` records in all; `id_bound`, when known, bounds the ids
  // to come (the snapshot's node count) and may turn the index into an array.
  void reserve(size_t count, size_t id_bound = 0) {
    entries_.reserve(count);
    if (!direct_index_ && id_bound > 0 && id_bound / 4 <= count) {
      direct_index_ = true;
      direct_.assign(id_bound, kNone);
      for (size_t at = 0; at < entries_.size(); ++at) set_position(entries_[at].id, static_cast<uint32_t>(at));
      hashed_ = {};
    }
    if (direct_index_) {
      if (direct_.size() < id_bound) direct_.resize(id_bound, kNone);
    } else {
      hashed_.reserve(count);
    }
  }

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // Heap bytes held (for the memory report).
  uint64_t heap_bytes() const {
    return hashed_.capacity() * (sizeof(std::pair<const uint32_t, uint32_t>) + 1) +
           direct_.capacity() * sizeof(uint32_t) + entries_.capacity() * sizeof(Entry);
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t position(uint32_t id) const {
    if (direct_index_) return id < direct_.size() ? direct_[id] : kNone;
    auto it = hashed_.find(id);
    return it == hashed_.end() ? kNone : it->second;
  }
  void set_position(uint32_t id, uint32_t at) {
    if (!direct_index_) {
      hashed_[id] = at;
      return;
    }
    if (id >= direct_.size()) direct_.resize(std::max<size_t>(size_t{id} + 1, 2 * direct_.size()), kNone);
    direct_[id] = at;
  }
  void clear_position(uint32_t id) {
    if (direct_index_)
      direct_[id] = kNone;
    else
      hashed_.erase(id);
  }

  PrefaultedIdMap<uint32_t> hashed_;
  std::vector<uint32_t, PrefaultingAllocator<uint32_t, false>> direct_;
  bool direct_index_ = false;
  // Whole huge pages: the records are written once each, and a populated
  // small page still costs a fault on its first write.
  std::vector<Entry, PrefaultingAllocator<Entry>> entries_;
};

}  // namespace qv
