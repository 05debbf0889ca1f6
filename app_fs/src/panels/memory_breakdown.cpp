/*
 * Gathers labelled byte counts for a memory window and adds them up. Snapshot figures need read
 * locks, which are tried only until a deadline; when one is missed, the rows of the last complete
 * round stay in use and the result asks for a retry. Reports per snapshot are kept in the window
 * state and reused until the snapshot changes, while several cache sizes are estimated from
 * element counts.
 */
#include "app_fs/panels/memory_breakdown.hpp"

#include <algorithm>

#include "app_fs/grouping/grouping_state.hpp"
#include "app_fs/view_model/list_rows.hpp"
#include "fssnap/analysis/duplicate_group.hpp"
#include "fstree/snapshot.hpp"
#include "l10n/messages.hpp"

namespace qv {

// Adds up rows of the same name and keeps the order in which names first appear: {a 10, b 5} and
// {a 3} give {a 13, b 5}.
MemoryReport memory_by_source(std::span<const MemoryReport> reports) {
  MemoryReport out;
  for (const MemoryReport& report : reports) {
    for (const auto& [name, bytes] : report) {
      auto it = std::find_if(out.begin(), out.end(), [&](const auto& row) { return row.first == name; });
      if (it == out.end())
        out.emplace_back(name, bytes);
      else
        it->second += bytes;
    }
  }
  return out;
}

// A null result still counts the fixed 24 bytes. One group with a 10-byte key and 3 members gives
// 24 + 48 + 10 + 24 = 106, before the display order is added.
uint64_t duplicate_groups_estimate(const DuplicateGroups* result) {
  uint64_t total = 24;
  if (!result) return total;
  if (result->groups)
    for (const DuplicateGroup& g : *result->groups)
      total += 48 + g.key_text.size() + 8 * (g.members ? g.members->size() : 0);
  if (result->display_order) total += 8 * result->display_order->size();
  return total;
}

// Two entries with 3 children between them give 48 + 2 * 92 + 4 * 3 = 244.
uint64_t view_state_cache_estimate(const ViewNodeMap& map) {
  uint64_t total = 48;
  for (const auto& [id, entry] : map) total += 92 + 4 * entry.children.size();
  return total;
}

namespace {

// The reports of the open snapshots, each read lock tried until the
// deadline; none at the first one missed.
std::optional<MemoryReport> snapshot_rows(const RenderContext& app, MemoryWindowState& state, MonotonicTime deadline) {
  std::vector<MemoryReport> reports;
  std::vector<MemoryWindowState::Cached> kept;
  for (const auto& entry : app.session.snapshots->entries) {
    const auto now = std::chrono::steady_clock::now();
    // The deadline is shared by the whole loop, so each lock gets only the time left, and zero
    // once it has passed.
    auto guard = entry.handle.try_read_for(deadline > now ? deadline - now : std::chrono::nanoseconds(0));
    if (!guard) return std::nullopt;
    if (!*guard) continue;
    const Snapshot& s = ***guard;
    auto cached = std::find_if(state.reports.begin(), state.reports.end(),
                               [&](const auto& c) { return c.snapshot.same_as(entry.handle); });
    // A report is rebuilt only when the epoch, mutation count or node count differs from the
    // cached one.
    if (cached == state.reports.end() || cached->epoch != s.epoch() || cached->changes != s.mutation_count() ||
        cached->nodes != s.node_count())
      kept.push_back({entry.handle, s.epoch(), s.mutation_count(), s.node_count(), s.memory_report()});
    else
      kept.push_back(std::move(*cached));
    reports.push_back(kept.back().report);
  }
  // The list is rebuilt from the open entries, so reports of closed snapshots drop out here.
  state.reports = std::move(kept);
  return memory_by_source(reports);
}

}  // namespace

MemoryBreakdown memory_breakdown(RenderContext& app, MemoryWindowState& state, MonotonicTime deadline,
                                 const DuplicateGroups* duplicates) {
  using l10n::tr;
  MemoryBreakdown out;
  // Assigns rather than adds: a label put twice keeps the last figure, and the total is summed
  // from the rows so that it matches them.
  auto put = [&](const std::string& label, uint64_t bytes) { out.rows[label] = bytes; };
  if (app.has_snapshot()) {
    // The stored rows are replaced only by a complete round, which keeps the window from showing a
    // partial sum.
    if (auto rows = snapshot_rows(app, state, deadline))
      state.snapshot_rows = std::move(rows);
    else
      out.retry = true;
    if (state.snapshot_rows)
      for (const auto& [name, bytes] : *state.snapshot_rows) put(tr("memory-snapshot-label", {{"name", name}}), bytes);
  } else {
    // Without this, the rows of a closed snapshot could show again when a later one misses its
    // first lock.
    state.snapshot_rows.reset();
    state.reports.clear();
  }
  if (auto rows = app.node_list_cache->rows()) put(tr("memory-node-list-cache"), 136 + 8 * node_row_count(*rows));
  if (const auto& charts = app.view_node_cache.map()) put(tr("memory-view-state-cache"), view_state_cache_estimate(*charts));
  uint64_t extensions = 0;
  if (const GroupingData* grouping = app.state.get<GroupingData>())
    for (const auto& [source, entry] : grouping->extension_caches) extensions += entry->estimated_bytes();
  if (extensions != 0) put(tr("memory-extension-groups-cache"), extensions);
  put(tr("memory-duplicate-groups-cache"), duplicate_groups_estimate(duplicates));
  if (app.search_results) {
    const uint64_t matches = app.search_results->matches ? app.search_results->matches->size() : 0;
    put(tr("memory-search-result-ids"), 24 + 8 * matches);
  }
  for (const auto& [label, bytes] : out.rows) out.total += bytes;
  return out;
}

}  // namespace qv
