#include "fssnap/content/integrity/baseline.hpp"

#include <absl/hash/hash.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace qv {

namespace {

constexpr std::string_view kInvalidTimestamp = "Invalid integrity timestamp";
constexpr std::string_view kInvalidComponent = "Invalid baseline path component";

// Entry indexes hashed and compared by their streams, so that the set holds
// 4-byte indexes instead of copies of paths. The streams' hashes are taken
// beforehand, on all processors: probing and growing the set then never go
// back to the entries, which in a large baseline lie far outside the
// caches, except to compare two streams whose hashes agree. 32 bits of hash
// are plenty for the set's probing and keep its memory low while a
// baseline is retained.
struct EntryStreamHash {
  using is_transparent = void;
  const uint32_t* hashes;
  size_t operator()(uint32_t i) const { return hashes[i]; }
};
uint32_t stream_hash(const StreamPath& s) {
  const size_t h = absl::Hash<StreamPath>()(s);
  return static_cast<uint32_t>(h ^ (h >> 32));
}
struct EntryStreamEq {
  using is_transparent = void;
  const BaselineEntry* entries;
  bool operator()(uint32_t a, uint32_t b) const { return entries[a].stream == entries[b].stream; }
};

}  // namespace

Status validate_baseline(const Baseline& b) {
  if (b.version != 1) return fail("Unsupported integrity baseline version");
  if (!valid_content_time(b.created_at)) return fail(std::string(kInvalidTimestamp));
  if (!b.source.has_identity()) return fail("Baseline has no source identity");
  if (!check_stored_path(b.source.root)) return fail(std::string(kInvalidComponent));

  // Entry counts beyond 32 bits cannot come from a payload that fits in memory.
  std::vector<uint32_t> hashes(b.entries.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, hashes.size(), 16384), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) hashes[i] = stream_hash(b.entries[i].stream);
  });
  absl::flat_hash_set<uint32_t, EntryStreamHash, EntryStreamEq> seen(0, EntryStreamHash{hashes.data()},
                                                                     EntryStreamEq{b.entries.data()});
  seen.reserve(b.entries.size());
  for (size_t i = 0; i < b.entries.size(); ++i) {
    const BaselineEntry& e = b.entries[i];
    if (!check_stored_path(e.stream.path)) return fail(std::string(kInvalidComponent));
    if (!seen.insert(static_cast<uint32_t>(i)).second) return fail("Duplicate baseline stream");
    if (b.directory && e.stream.path.empty()) return fail("Directory baseline contains an empty stream path");
    if (e.excluded && e.expected) return fail("Excluded entry has accepted contents");
    if (!e.excluded && e.expected && !observation_times_valid(*e.expected))
      return fail(std::string(kInvalidTimestamp));
  }
  for (const StoredPath& p : b.expanded_archives)
    if (!check_stored_path(p)) return fail(std::string(kInvalidComponent));
  for (const BaselineIssue& issue : b.issues)
    if (!check_stored_path(issue.path)) return fail(std::string(kInvalidComponent));
  for (const HashRuleRecord& rule : b.hash_rules)
    for (const std::string& name : rule.names)
      if (!check_stored_path(StoredPath{{StoredPathComponent::text(name)}})) return fail(std::string(kInvalidComponent));
  return {};
}

Baseline creation_intent(ContentTime created_at, BaselineSource source, bool directory,
                         std::vector<BaselineEntry> entries, std::vector<BaselineIssue> issues,
                         std::vector<HashRuleRecord> hash_rules, std::vector<StoredPath> expanded_archives) {
  Baseline b;
  b.version = 1;
  b.created_at = created_at;
  b.method = std::string(baseline_method_intent);
  b.source = std::move(source);
  b.directory = directory;
  b.entries = std::move(entries);
  b.issues = std::move(issues);
  b.hash_rules = std::move(hash_rules);
  b.expanded_archives = std::move(expanded_archives);
  return b;
}

absl::flat_hash_set<StreamPath> stream_set(std::span<const BaselineEntry> entries) {
  absl::flat_hash_set<StreamPath> out;
  out.reserve(entries.size());
  for (const BaselineEntry& e : entries) out.insert(e.stream);
  return out;
}

absl::flat_hash_map<StreamPath, size_t> entry_index_by_stream(std::span<const BaselineEntry> entries,
                                                              size_t first) {
  absl::flat_hash_map<StreamPath, size_t> out;
  out.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) out.insert_or_assign(entries[i].stream, first + i);
  return out;
}

std::optional<size_t> first_listing_difference(std::span<const BaselineEntry> a, std::span<const BaselineEntry> b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i].stream != b[i].stream || a[i].excluded != b[i].excluded || a[i].note != b[i].note) return i;
  if (a.size() != b.size()) return n;
  return std::nullopt;
}

}  // namespace qv
