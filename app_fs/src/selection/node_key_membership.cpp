/*
 * Answers whether a node key is in a list and yields the list's distinct, non-empty keys in
 * first-seen order. Short lists go into a hash set; from kDenseFrom keys on, each source gets a
 * bit table indexed by node id. If nothing had to be left out, distinct_ is a view of the caller's
 * list, which must then outlive this object.
 */
#include "app_fs/selection/node_key_membership.hpp"

#include <algorithm>

namespace qv {

// Copying starts at the first rejected key. For A B A C, index 2 copies A B, then C is appended.
void NodeKeyMembership::keep(std::span<const NodeKey> keys, size_t i, bool fresh) {
  if (!copying_ && fresh) return;  // still the list's own prefix
  if (!copying_) {
    copying_ = true;
    copy_.reserve(keys.size());
    copy_.assign(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (fresh) copy_.push_back(keys[i]);
}

NodeKeyMembership::NodeKeyMembership(std::span<const NodeKey> keys) : is_dense_(keys.size() >= kDenseFrom) {
  if (!is_dense_) {
    hashed_.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) keep(keys, i, !keys[i].is_empty() && hashed_.insert(keys[i]).second);
    distinct_ = copying_ ? std::span<const NodeKey>(copy_) : keys;
    return;
  }
  // Size each slot's table by its largest id first, so that no table grows
  // while the keys are set.
  for (NodeKey key : keys) {
    if (key.is_empty()) continue;
    auto it = std::find_if(dense_.begin(), dense_.end(), [&](const SlotBits& s) { return s.source == key.source; });
    if (it == dense_.end()) it = dense_.insert(dense_.end(), SlotBits{key.source, {}});
    // Node 130 needs 130 / 64 + 1 = 3 words.
    const size_t words = static_cast<size_t>(key.node) / 64 + 1;
    if (it->words.size() < words) it->words.resize(words);
  }
  // Remembers the previous key's table, so a run of one source skips the search. The pointer holds
  // because dense_ no longer grows.
  SlotBits* last = nullptr;
  for (size_t i = 0; i < keys.size(); ++i) {
    const NodeKey key = keys[i];
    if (key.is_empty()) {
      keep(keys, i, false);
      continue;
    }
    if (!last || last->source != key.source)
      last = &*std::find_if(dense_.begin(), dense_.end(), [&](const SlotBits& s) { return s.source == key.source; });
    uint64_t& word = last->words[key.node / 64];
    const uint64_t bit = uint64_t{1} << (key.node % 64);
    // The bit must be tested before it is set, or every key would look like a duplicate.
    keep(keys, i, !(word & bit));
    word |= bit;
  }
  distinct_ = copying_ ? std::span<const NodeKey>(copy_) : keys;
}

const NodeKeyMembership::SlotBits* NodeKeyMembership::slot(uint16_t source) const {
  for (const SlotBits& s : dense_)
    if (s.source == source) return &s;
  return nullptr;
}

bool NodeKeyMembership::contains(NodeKey key) const {
  if (!is_dense_) return hashed_.contains(key);
  if (key.is_empty()) return false;
  const SlotBits* s = slot(key.source);
  if (!s || key.node / 64 >= s->words.size()) return false;
  return (s->words[key.node / 64] >> (key.node % 64)) & 1;
}

}  // namespace qv
