/*
 * Finds nodes with equal content from the observations the snapshots already hold. Candidates pass
 * from a flat list sorted by key into a map of member lists, and from there into ordered groups.
 * The counters collect records in checks_, one set per source in request order, are what the later
 * steps compare against, so those steps depend on collect having succeeded. Locks are dropped
 * between batches, and each new hold therefore compares the counters before it uses a node id.
 */
#include "content_duplicate_search.hpp"

#include <algorithm>

#include "fssnap/analysis/content_group.hpp"

namespace qv {
namespace {

// From this many bytes of candidates on (about 20,000), collect's list is
// on huge pages.
constexpr size_t kArenaFromBytes = size_t{1} << 20;

}  // namespace

ContentDuplicateSearch::ContentDuplicateSearch(const DuplicateRequest& request, DuplicateRequestKey& answer_key)
    : request_(request), answer_key_(answer_key) {}

ContentDuplicateSearch::CheckStamp ContentDuplicateSearch::check_stamp_of(const Snapshot& s) {
  // The content revision is not among these counters, so a change that moves only that revision
  // does not end the run. This is why validate reads each candidate again.
  return {s.epoch(), s.mutation_count(), s.content_policy_revision(), s.content_generation()};
}

bool ContentDuplicateSearch::cancelled() const {
  // A request without a flag can't be cancelled. Relaxed order is enough because only the flag's
  // own value is used.
  return request_.cancel && request_.cancel->load(std::memory_order_relaxed);
}

bool ContentDuplicateSearch::collect() {
  const ContentDuplicateScope* scope = request_.key.content_scope.get();
  const bool show_hidden = request_.key.show_hidden != 0;
  checks_.clear();
  for (const SnapshotCollection::Entry& source : request_.sources) {
    // Ids are copied out in one hold and examined in later, shorter ones. The inner block ends
    // that first hold before the sort and the allocations below.
    std::vector<NodeId> ids;
    {
      auto guard = source.handle.read();
      if (!guard) return false;
      const Snapshot& s = **guard;
      auto stamp = std::find_if(answer_key_.stamps.begin(), answer_key_.stamps.end(),
                                [&](const DuplicateStamp& st) { return st.source == source.source; });
      if (stamp == answer_key_.stamps.end() || stamp->epoch != s.epoch() || stamp->revision != s.mutation_count())
        return false;
      stamp->content_observations = s.content_revision();
      // Taken in the same hold as the ids, so unchanged counters later vouch for this list.
      // Pushing once per source keeps the index in checks_ equal to the position in
      // request_.sources.
      checks_.push_back(check_stamp_of(s));
      ids.reserve(s.content_observation_count());
      s.for_each_content_observation([&](NodeId id, const ContentObservation&) { ids.push_back(id); });
    }
    std::sort(ids.begin(), ids.end());
    // The allocator can be swapped only while the list is empty. Once a small first source has
    // added candidates, the list stays on its present allocator even if a later source is large.
    if (collected_.empty() && !collected_.get_allocator().arena() && ids.size() * sizeof(ContentCandidate) >= kArenaFromBytes)
      collected_ = Candidates(ArenaAllocator<ContentCandidate>(std::make_shared<HugePageArena>()));
    // An upper bound, since nodes without a qualifying digest are skipped below.
    collected_.reserve(collected_.size() + ids.size());
    for (size_t begin = 0; begin < ids.size(); begin += kCollectBatch) {
      if (cancelled()) return false;
      auto guard = source.handle.read();
      if (!guard) return false;
      const Snapshot& s = **guard;
      if (check_stamp_of(s) != checks_.back()) return false;
      const size_t end = std::min(ids.size(), begin + kCollectBatch);
      for (size_t i = begin; i < end; ++i)
        if (auto key = content_digest_of_node(s, ids[i], source.source, show_hidden, scope))
          collected_.push_back({*key, NodeKey{ids[i], source.source}});
    }
  }
  return true;
}

bool ContentDuplicateSearch::validate() {
  // Keys with a partner, their candidates split by source. Within a key the
  // candidates keep the order collect found them in (sources in request
  // order, ascending node ids), which is the order of its members.
  auto position_of = [&](uint16_t slot) {
    // Gives the place of a slot in the request, which may differ from slot order: with sources 7
    // and 3, slot 7 is at position 0. An unknown slot gives the number of sources, one past the
    // last valid position.
    for (size_t p = 0; p < request_.sources.size(); ++p)
      if (request_.sources[p].source == slot) return p;
    return request_.sources.size();
  };
  std::sort(collected_.begin(), collected_.end(), [&](const ContentCandidate& a, const ContentCandidate& b) {
    if (a.key.size != b.key.size) return a.key.size < b.key.size;
    if (a.key.digest != b.key.digest) return a.key.digest < b.key.digest;
    if (a.node.source != b.node.source) return position_of(a.node.source) < position_of(b.node.source);
    return a.node.node < b.node.node;
  });
  // The candidates of keys without a partner are dropped in place; those
  // left are split by source position, each list sized once (one source,
  // the usual case, keeps the list itself): on tens of thousands of files
  // lists grown by doubling took fresh pages for every copy.
  size_t keys = 0;
  size_t kept = 0;
  for (size_t i = 0; i < collected_.size();) {
    size_t end = i + 1;
    while (end < collected_.size() && collected_[end].key == collected_[i].key) ++end;
    // Moves the runs worth keeping to the front. For keys A A B C C, the two C entries move from
    // places 3 and 4 to 2 and 3, giving keys = 2 and kept = 4. Writing in place is sound because
    // kept never passes k.
    if (end - i >= 2) {
      ++keys;
      for (size_t k = i; k < end; ++k) collected_[kept++] = collected_[k];
    }
    i = end;
  }
  collected_.resize(kept);
  std::vector<Candidates> by_position(request_.sources.size());
  if (request_.sources.size() == 1) {
    std::erase_if(collected_, [&](const ContentCandidate& c) { return position_of(c.node.source) != 0; });
    by_position[0] = std::move(collected_);
  } else {
    // The extra counter takes candidates whose slot has no position; the copy loop below leaves
    // them out.
    std::vector<size_t> counts(request_.sources.size() + 1);
    for (const ContentCandidate& c : collected_) ++counts[position_of(c.node.source)];
    for (size_t p = 0; p < by_position.size(); ++p) by_position[p].reserve(counts[p]);
    for (const ContentCandidate& c : collected_)
      if (const size_t p = position_of(c.node.source); p < by_position.size()) by_position[p].push_back(c);
  }
  collected_ = {};
  members_.reserve(keys);
  const ContentDuplicateScope* scope = request_.key.content_scope.get();
  const bool show_hidden = request_.key.show_hidden != 0;
  for (size_t p = 0; p < request_.sources.size(); ++p) {
    const SnapshotCollection::Entry& source = request_.sources[p];
    const Candidates candidates = std::move(by_position[p]);
    // A source skipped here has its counters compared again only in final_check.
    if (candidates.empty()) continue;
    // The candidates of a key stand together (sorted above): each key's
    // list is sized once for its run instead of growing member by member.
    size_t run_end = 0;
    for (size_t begin = 0; begin < candidates.size(); begin += kValidateBatch) {
      if (cancelled()) return false;
      auto guard = source.handle.read();
      if (!guard) return false;
      const Snapshot& s = **guard;
      if (check_stamp_of(s) != checks_[p]) return false;
      const size_t end = std::min(candidates.size(), begin + kValidateBatch);
      for (size_t i = begin; i < end; ++i) {
        std::vector<DuplicateMember>& list = members_[candidates[i].key];
        // run_end is kept across batches, so a run cut by a batch end is still reserved once. A
        // run at places 250 to 259 reserves 10 at place 250 and nothing more when the next batch
        // starts at 256. The existing list size is added because an earlier source may have filled
        // part of the same key.
        if (i >= run_end) {
          run_end = i + 1;
          while (run_end < candidates.size() && candidates[run_end].key == candidates[i].key) ++run_end;
          list.reserve(list.size() + (run_end - i));
        }
        // A candidate that no longer yields a record is dropped, so a key that had two candidates
        // can end with one member or none.
        if (auto member = duplicate_member_record(s, show_hidden, scope, candidates[i])) list.push_back(std::move(*member));
      }
    }
  }
  return true;
}

bool ContentDuplicateSearch::final_check() {
  // Catches a source that changed after its own last batch, while the sources behind it were still
  // being read.
  for (size_t p = 0; p < request_.sources.size(); ++p) {
    auto guard = request_.sources[p].handle.read();
    if (!guard || check_stamp_of(**guard) != checks_[p]) return false;
  }
  return true;
}

// Empties members_, so the groups can be taken only once.
std::vector<DuplicateGroup> ContentDuplicateSearch::groups() {
  std::vector<std::pair<ContentDuplicateKey, std::vector<DuplicateMember>>> entries;
  entries.reserve(members_.size());
  for (auto& entry : members_) entries.emplace_back(entry.first, std::move(entry.second));
  members_.clear();
  // The hash map's iteration order is unspecified. Sorting by size and digest first gives a fixed
  // order, which the stable sort by text below keeps among groups with equal texts.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.first.size != b.first.size) return a.first.size < b.first.size;
    return a.first.digest < b.first.digest;
  });
  std::vector<DuplicateGroup> out;
  // Keys for which build_content_group gives no group are left out of the answer.
  for (auto& [key, members] : entries)
    if (auto group = build_content_group(key, std::move(members), request_.direction)) out.push_back(std::move(*group));
  std::stable_sort(out.begin(), out.end(),
                   [](const DuplicateGroup& a, const DuplicateGroup& b) { return a.key_text < b.key_text; });
  return out;
}

}  // namespace qv
