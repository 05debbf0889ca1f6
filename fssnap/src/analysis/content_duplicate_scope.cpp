/*
 * Records a set of snapshot nodes as one bit array per source slot, each with the epoch it was
 * added under. A slot has to be added before nodes are inserted into it; an unknown slot or a node
 * beyond the stated count ends in fatal. Lookups are lenient instead and answer none for anything
 * outside the set. The running size_ counts distinct nodes and lets comparison reject unequal sets
 * early.
 */
#include "fssnap/analysis/content_duplicate_scope.hpp"

#include <algorithm>

#include "fsutils/error.hpp"

namespace qv {

void ContentDuplicateScope::add_source(uint16_t slot, uint64_t epoch, size_t node_count) {
  if (find(slot) != nullptr) fatal("content scope slot added twice");
  // Rounds up to whole 64-bit words: 130 nodes need (130 + 63) / 64 = 3 words.
  sources_.push_back(Source{slot, epoch, node_count, std::vector<uint64_t>((node_count + 63) / 64, 0)});
}

ContentDuplicateScope::Source& ContentDuplicateScope::source_of(uint16_t slot, NodeId node) {
  auto it = std::find_if(sources_.begin(), sources_.end(), [&](const Source& s) { return s.slot == slot; });
  if (it == sources_.end() || node >= it->node_count) fatal("content scope node outside its source");
  return *it;
}

void ContentDuplicateScope::set_bit(Source& source, NodeId node) {
  if (node >= source.node_count) fatal("content scope node outside its source");
  uint64_t& word = source.bits[node / 64];
  const uint64_t bit = uint64_t{1} << (node % 64);
  // Counts a node only when its bit was clear, so inserting duplicates leaves size_ correct.
  if (!(word & bit)) ++size_;
  word |= bit;
}

void ContentDuplicateScope::insert(NodeKey key) { set_bit(source_of(key.source, key.node), key.node); }

void ContentDuplicateScope::insert_all(uint16_t slot, std::span<const NodeId> nodes) {
  // Must come first: front() on an empty span is undefined. Later nodes are range-checked by
  // set_bit, as source_of sees only the first.
  if (nodes.empty()) return;
  Source& source = source_of(slot, nodes.front());
  for (NodeId node : nodes) set_bit(source, node);
}

const ContentDuplicateScope::Source* ContentDuplicateScope::find(uint16_t slot) const {
  for (const Source& s : sources_)
    if (s.slot == slot) return &s;
  return nullptr;
}

std::optional<uint64_t> ContentDuplicateScope::epoch_of(NodeKey key) const {
  const Source* s = find(key.source);
  if (s == nullptr || key.node >= s->node_count) return std::nullopt;
  if (!(s->bits[key.node / 64] & (uint64_t{1} << (key.node % 64)))) return std::nullopt;
  return s->epoch;
}

size_t ContentDuplicateScope::memory_bytes() const {
  size_t bytes = 0;
  for (const Source& s : sources_) bytes += s.bits.capacity() * sizeof(uint64_t);
  return bytes;
}

bool operator==(const ContentDuplicateScope& a, const ContentDuplicateScope& b) {
  if (a.size_ != b.size_) return false;
  // A slot without nodes answers like an absent one.
  auto same_nodes = [](const ContentDuplicateScope& x, const ContentDuplicateScope& y) {
    for (const ContentDuplicateScope::Source& s : x.sources_) {
      const ContentDuplicateScope::Source* t = y.find(s.slot);
      const bool any = std::any_of(s.bits.begin(), s.bits.end(), [](uint64_t w) { return w != 0; });
      if (!any) continue;
      if (t == nullptr || t->epoch != s.epoch) return false;
      // Node counts may differ between the two sides; words beyond the shorter array count as
      // zero.
      const size_t words = std::max(s.bits.size(), t->bits.size());
      for (size_t i = 0; i < words; ++i) {
        const uint64_t p = i < s.bits.size() ? s.bits[i] : 0, q = i < t->bits.size() ? t->bits[i] : 0;
        if (p != q) return false;
      }
    }
    return true;
  };
  return same_nodes(a, b) && same_nodes(b, a);
}

}  // namespace qv
