/*
 * Finds a folder's children by name through buckets keyed by a seeded hash of the NFC form.
 * Composed and decomposed spellings thus share a bucket, and the names stored in the snapshot
 * decide between them. Buckets hold node ids only, so each lookup or change needs the snapshot
 * those ids belong to.
 */
#include "fstree/child_name_index.hpp"

#include <random>
#include <string>

#include "fstree/snapshot.hpp"
#include "fsutils/unicode.hpp"
#include "siphash.hpp"

namespace qv {
namespace {

// The comparison form of a name: NFC for valid UTF-8 (ASCII as it is), the
// bytes themselves otherwise.
std::string nfc_of(std::string_view name) {
  if (unicode::is_ascii(name) || !unicode::is_valid_utf8(name)) return std::string(name);
  return unicode::to_nfc(name);
}

bool same_text(std::string_view stored, std::string_view nfc_query) {
  if (stored == nfc_query) return true;
  // These names are their own comparison form, so the byte comparison above has already settled
  // them.
  if (unicode::is_ascii(stored) || !unicode::is_valid_utf8(stored) || unicode::is_nfc(stored)) return false;
  return unicode::to_nfc(stored) == nfc_query;
}

}  // namespace

ChildNameIndex::ChildNameIndex() {
  std::random_device rd;
  k0_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  k1_ = (static_cast<uint64_t>(rd()) << 32) ^ rd();
}

uint64_t ChildNameIndex::key_of(std::string_view name) const {
  // Must hash the same bytes that nfc_of yields, or find would look in another bucket; this merely
  // saves the copy.
  if (unicode::is_ascii(name) || !unicode::is_valid_utf8(name) || unicode::is_nfc(name))
    return siphash13_name(k0_, k1_, name);
  return siphash13_name(k0_, k1_, unicode::to_nfc(name));
}

std::optional<NodeId> ChildNameIndex::find(const Snapshot& s, std::string_view name) const {
  const std::string nfc = nfc_of(name);
  auto it = buckets_.find(siphash13_name(k0_, k1_, nfc));
  if (it == buckets_.end()) return std::nullopt;
  std::optional<NodeId> same_nfc;
  for (NodeId id : it->second) {
    std::string_view stored = s.node_name_bytes(id);
    if (stored == name) return id;
    // Remembered, not returned, as a later id in the bucket may match byte for byte.
    if (!same_nfc && same_text(stored, nfc)) same_nfc = id;
  }
  return same_nfc;
}

std::optional<NodeId> ChildNameIndex::find_exact(const Snapshot& s, std::string_view name) const {
  auto it = buckets_.find(key_of(name));
  if (it == buckets_.end()) return std::nullopt;
  for (NodeId id : it->second)
    if (s.node_name_bytes(id) == name) return id;
  return std::nullopt;
}

NodeId ChildNameIndex::insert(const Snapshot& s, NodeId child) {
  std::string_view name = s.node_name_bytes(child);
  auto& bucket = buckets_[key_of(name)];
  for (NodeId& id : bucket) {
    if (s.node_name_bytes(id) == name) {
      // The later child takes over an identical name, and size_ stays the same.
      id = child;
      return child;
    }
  }
  bucket.push_back(child);
  ++size_;
  return child;
}

void ChildNameIndex::remove(const Snapshot& s, NodeId child) {
  std::string_view name = s.node_name_bytes(child);
  auto it = buckets_.find(key_of(name));
  if (it == buckets_.end()) return;
  auto& bucket = it->second;
  for (size_t i = 0; i < bucket.size(); ++i) {
    if (s.node_name_bytes(bucket[i]) != name) continue;
    // The name now belongs to another node: after inserting 7 and then 9 under one name, removing
    // 7 leaves 9 in place.
    if (bucket[i] != child) return;
    bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
    --size_;
    if (bucket.empty()) buckets_.erase(it);
    return;
  }
}

}  // namespace qv
