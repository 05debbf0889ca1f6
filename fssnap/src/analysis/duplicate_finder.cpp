/*
 * Answers one duplicate request. find_duplicates chooses the content or the name path by the
 * strategy byte, and any byte other than Content takes the name path. Each path builds groups,
 * orders them by wasted bytes and packs them with a copy of the request's key; an empty result
 * means that the run gave up, not that there were no duplicates.
 */
#include "fssnap/analysis/duplicate_finder.hpp"

#include <algorithm>
#include <chrono>

#include "content_duplicate_search.hpp"
#include "fssnap/analysis/duplicate_group_order.hpp"
#include "fsutils/format.hpp"
#include "fsutils/task_log.hpp"
#include "name_duplicate_search.hpp"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
// One budget for all sources together, counted from the start of the run.
constexpr auto kNameLockDeadline = std::chrono::milliseconds(100);

void log_rebuild(Clock::time_point start, size_t groups) {
  emit_task_log(task_log_level::detail, std::nullopt, "view-cache-rebuild cache=duplicates elapsed={} groups={}",
                format_duration(Clock::now() - start), groups);
}

DuplicateResult content_path(const DuplicateRequest& request, Clock::time_point start) {
  DuplicateRequestKey key = request.key;
  ContentDuplicateSearch search(request, key);
  // The steps run in this order, and the first one to fail ends the run without an answer.
  if (!search.collect() || !search.validate() || !search.final_check()) return std::nullopt;
  std::vector<DuplicateGroup> groups = search.groups();
  std::vector<size_t> order = collect_duplicate_groups(groups, request.direction);
  // The order and the count are both taken before groups is moved away.
  const size_t count = groups.size();
  DuplicateAnswer answer{std::move(key), sum_duplicate_groups(std::move(groups), std::move(order))};
  log_rebuild(start, count);
  return answer;
}

DuplicateResult name_path(const DuplicateRequest& request, Clock::time_point start) {
  // All sources stay read-locked until the answer is assembled; a writer
  // holding one past the deadline makes the run give up instead of queueing.
  const Clock::time_point deadline = start + kNameLockDeadline;
  std::vector<SnapshotHandle::ReadGuard> guards;
  guards.reserve(request.sources.size());
  for (const SnapshotCollection::Entry& source : request.sources) {
    // If the first lock takes 70 ms, the second may wait about 30. Past the deadline the wait is
    // clamped to zero, so it never goes negative.
    const auto remaining = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
    auto guard = source.handle.try_read_for(remaining);
    if (!guard || !*guard) return std::nullopt;
    guards.push_back(std::move(**guard));
  }
  std::vector<SourceSnapshot> sources;
  // Guards and request.sources match by position. The pointers lead into the locked snapshots, so
  // sources may be used only while guards lives.
  for (size_t p = 0; p < guards.size(); ++p) sources.push_back({request.sources[p].source, &*guards[p]});

  DuplicateRequestKey key = request.key;
  // Restamps the copied key with what the snapshots hold now, under the locks, so the values
  // cannot move before the comparison below.
  for (DuplicateStamp& stamp : key.stamps) {
    auto it = std::find_if(sources.begin(), sources.end(),
                           [&](const SourceSnapshot& s) { return s.source == stamp.source; });
    if (it == sources.end()) fatal("duplicate request stamp names no source");
    stamp.epoch = it->snapshot->epoch();
    stamp.revision = it->snapshot->mutation_count();
  }
  // A source that changed since the request was made differs in epoch or revision, and the run
  // stops before doing any grouping.
  if (!(key == request.key)) return std::nullopt;

  if (request.cancel && request.cancel->load(std::memory_order_relaxed)) return std::nullopt;
  std::vector<DuplicateGroup> groups;
  // Fuzzy names (and any other byte) give no groups.
  if (request.key.strategy == static_cast<uint8_t>(DuplicateStrategy::NameAndSize)) {
    std::optional<std::vector<DuplicateGroup>> named = name_and_size_groups(
        sources, request.key.show_hidden != 0, request.key.include_collapsed != 0, request.direction,
        request.cancel.get());
    // No value means the search stopped early; an empty list is a normal answer with zero groups.
    if (!named) return std::nullopt;
    groups = std::move(*named);
  }
  std::vector<size_t> order = collect_duplicate_groups(groups, request.direction);
  log_rebuild(start, groups.size());
  return DuplicateAnswer{std::move(key), sum_duplicate_groups(std::move(groups), std::move(order))};
}

}  // namespace

void find_duplicates(DuplicateRequest request) {
  const Clock::time_point start = Clock::now();
  // The read locks of either path are released when it returns, before the send.
  DuplicateResult result = request.key.strategy == static_cast<uint8_t>(DuplicateStrategy::Content)
                               ? content_path(request, start)
                               : name_path(request, start);
  request.result_sender.send(std::move(result));
}

}  // namespace qv
