/*
 * Turns the members that share one content key into a display group, or into nothing when they are
 * all the same file. build_content_group counts the distinct files by uniting each member's path
 * and native identities in an IdentityForest, then moves names and paths out of the members, sorts
 * by path and fills in the group.
 */
#include "fssnap/analysis/content_group.hpp"

#include <fmt/format.h>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include "fssnap/analysis/duplicate_group_order.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

// Disjoint sets over the identities of one content key's members. Most
// keys have two or three members: their identities are found by comparing
// them in turn, without a hash table or any allocation; larger groups use
// the table.
class IdentityForest {
 public:
  // The count is an upper bound on the slots, and the mode it picks holds for the forest's whole
  // life, because seen_ and slots_ never share entries.
  explicit IdentityForest(size_t identities) : linear_(identities <= kLinearUpTo) {}

  // Returns the identity's slot, opening a new set of its own on first sight. In linear mode only
  // the address is kept, so the identity must outlive the forest.
  uint32_t slot_of(const FileIdentity& identity) {
    if (linear_) {
      for (uint32_t i = 0; i < seen_.size(); ++i)
        if (*seen_[i] == identity) return i;
      seen_.push_back(&identity);
    } else if (auto [it, added] = slots_.try_emplace(identity, static_cast<uint32_t>(parents_.size())); !added) {
      return it->second;
    }
    const auto slot = static_cast<uint32_t>(parents_.size());
    parents_.push_back(slot);
    return slot;
  }
  uint32_t root(uint32_t slot) const {
    while (parents_[slot] != slot) slot = parents_[slot];
    return slot;
  }
  // Both arguments must be roots. Joining a root to itself changes nothing, but re-parenting a
  // slot that is not a root would tear it out of its set.
  void join(uint32_t child_root, uint32_t parent_root) { parents_[child_root] = parent_root; }
  size_t roots() const {
    size_t n = 0;
    for (uint32_t i = 0; i < parents_.size(); ++i) n += parents_[i] == i;
    return n;
  }

 private:
  static constexpr size_t kLinearUpTo = 16;
  bool linear_;
  // The identities met so far, by slot (linear mode); they live in the
  // members being counted.
  absl::InlinedVector<const FileIdentity*, kLinearUpTo> seen_;
  absl::flat_hash_map<FileIdentity, uint32_t> slots_;
  absl::InlinedVector<uint32_t, kLinearUpTo> parents_;
};

}  // namespace

size_t count_distinct_files(std::span<const DuplicateMember> members) {
  size_t identities = 0;
  for (const DuplicateMember& m : members) identities += m.native_identity ? 2 : 1;
  IdentityForest forest(identities);
  // Members linked by either identity end up in one set. With (p1, n1), (p2, n1) and (p3, none),
  // slot 0 takes in n1, slot 2 then takes over slot 0, and p3 stays alone in slot 3: two files.
  for (const DuplicateMember& m : members) {
    const uint32_t path_root = forest.root(forest.slot_of(m.path_identity));
    if (m.native_identity) {
      const uint32_t native_root = forest.root(forest.slot_of(*m.native_identity));
      // Makes the path's set the parent of the native identity's set.
      forest.join(native_root, path_root);
    }
  }
  return forest.roots();
}

std::string content_key_text(const ContentDigest& digest, const std::set<std::string>& names) {
  std::string out = fmt::format("{:02x}{:02x}{:02x}{:02x} · ", digest[0], digest[1], digest[2], digest[3]);
  size_t shown = 0;
  for (const std::string& name : names) {
    if (shown == 3) break;
    if (shown++) out += ", ";
    out += unicode::to_lossy(name);
  }
  // Five distinct names show the first three in byte order and then " +2".
  if (names.size() > 3) fmt::format_to(std::back_inserter(out), " +{}", names.size() - 3);
  return out;
}

std::optional<DuplicateGroup> build_content_group(const ContentDuplicateKey& key, std::vector<DuplicateMember> members,
                                                  SortDirection direction) {
  const size_t distinct = count_distinct_files(members);
  if (distinct < 2) return std::nullopt;
  std::set<std::string> names;
  std::vector<MemberPathRecord> records;
  records.reserve(members.size());
  for (DuplicateMember& m : members) {
    names.insert(std::move(m.name));
    records.push_back({m.node, std::move(m.relative_path)});
  }
  sort_member_path_records(records, direction);
  auto list = std::make_shared<std::vector<NodeKey>>();
  list->reserve(records.size());
  for (const MemberPathRecord& r : records) list->push_back(r.node);
  DuplicateGroup group;
  group.key_text = content_key_text(key.digest, names);
  group.members = std::move(list);
  group.size = key.size;
  // Counts files, not members: three members of 10 bytes, two of them sharing an identity, waste
  // 10 bytes and not 20.
  group.wasted = (distinct - 1) * key.size;
  group.key = {DuplicateGroupKey::content, key.digest};
  return group;
}

}  // namespace qv
