/*
 * Builds the content-hash status of one tree row and reduces it to the small view that the row
 * draws. content_coverage_tooltip gathers in turn the hashing rule, the stored observation, the
 * folder totals, the jobs and the integrity report. Short items are joined into the first line of
 * the text, and longer lines follow below it. hash_status_view then works from the finished
 * ContentStatus alone. Job state is read under a lock that is tried, not waited for, so a busy job
 * adds nothing to that call instead of holding up the caller.
 */
#include "app_fs/render_ctx/content_status.hpp"

#include <mutex>
#include <string_view>
#include <vector>

#include "app_fs/content_work/content_job.hpp"
#include "app_fs/integrity_work/integrity_report_rows.hpp"
#include "app_fs/integrity_work/integrity_view.hpp"
#include "app_fs/render_ctx/row_render_context.hpp"
#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/content_job_state.hpp"
#include "fssnap/content/task_control.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/format.hpp"
#include "l10n/messages.hpp"

namespace qv {
namespace {

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Whether the job's plan covers the slot at the snapshot's current epoch.
bool targets(const ContentJobState& state, uint16_t slot, uint64_t epoch) {
  // An entry for the slot at another epoch does not count: a plan stored at epoch 4 gives false
  // once the snapshot is at epoch 5.
  auto it = state.target_epochs.find(slot);
  return it != state.target_epochs.end() && it->second == epoch;
}

// The item a job's node state adds; empty for none.
std::string job_item(ContentNodeState node, bool running, bool paused) {
  // Queued, sampling and reading add text only while the job runs, and a paused job shows the same
  // paused text for all three. A job that ended with nodes still queued therefore adds no item for
  // them.
  auto active = [&](std::string_view id) { return running ? l10n::tr(paused ? "task-paused" : id) : std::string(); };
  switch (node) {
    case ContentNodeState::queued: return active("content-queued");
    case ContentNodeState::sampling: return active("task-content-sampling");
    case ContentNodeState::reading: return active("task-content-full");
    case ContentNodeState::sampled: return l10n::tr("content-partial");
    case ContentNodeState::stored: return {};
    case ContentNodeState::failed: return l10n::tr("content-failed");
    case ContentNodeState::unsupported: return l10n::tr("content-unsupported");
    case ContentNodeState::rejected: return l10n::tr("content-prefix-rejected");
  }
  return {};
}

// Calls `visit` with the state of every job whose lock is free at once and
// whose plan covers the slot at the snapshot's epoch, in list order.
template <class Visit>
void for_each_job(std::span<const ContentJob> jobs, uint16_t slot, uint64_t epoch, Visit visit) {
  for (const ContentJob& job : jobs) {
    if (!job.state) continue;
    // The lock is held through the visit, so the visitor sees one consistent state and must not
    // lock this mutex itself.
    std::unique_lock lock(job.state->mutex, std::try_to_lock);
    if (!lock.owns_lock() || !targets(*job.state, slot, epoch)) continue;
    visit(job, *job.state);
  }
}

void add_integrity(const ContentStatusInputs& in, NodeId id, const Snapshot& s, ContentStatus& status,
                   std::vector<std::string>& lines) {
  if (!in.integrity_views) return;
  // Views are found by the snapshot's root path, the totals in them by the path relative to that
  // root. If either is missing, the status and the lines stay as they were.
  auto view = in.integrity_views->find(s.root_path());
  if (view == in.integrity_views->end() || !view->second) return;
  const std::string relative = s.relative_path(id);
  const FolderIntegrity* totals = view->second->folder(relative);
  if (!totals) return;
  // The order sets the priority: changed or missing beats unavailable, which beats incomplete.
  // With 10 expected, 9 verified and 1 unavailable the mark is 3; with 10 of 10 verified and no
  // trouble it is 1. Zero expected is tested on its own because 0 == 0 would otherwise give mark
  // 1.
  if (totals->changed != 0 || totals->missing != 0) status.integrity_mark = 2;
  else if (totals->unavailable != 0) status.integrity_mark = 3;
  else if (totals->expected == 0) status.integrity_mark = 0;
  else status.integrity_mark = totals->verified == totals->expected ? 1 : 0;
  status.has_details = true;
  lines.push_back(integrity_coverage_text(*totals));
  if (totals->oldest_success)
    lines.push_back(l10n::tr("integrity-last-success", {{"age", format_age(*totals->oldest_success, in.now)}}));
  else
    lines.push_back(l10n::tr("integrity-unknown-success"));
  if (const std::string* detail = view->second->detail(relative))
    lines.push_back(l10n::tr("integrity-expected") + " / " + l10n::tr("integrity-observed") + "\n" + *detail);
}

}  // namespace

ContentStatus content_coverage_tooltip(const ContentStatusInputs& in, NodeId id, uint16_t slot, const Snapshot& s) {
  ContentStatus status;
  std::vector<std::string> items;
  std::vector<std::string> lines;

  const EffectiveHashingRule rule = s.effective_content_state(id);
  status.included = rule.hashed;
  // Only an explicit rule set on this very node counts; a rule taken over from an ancestor leaves
  // this false.
  status.rule_here = rule.kind == EffectiveHashingRule::Explicit && rule.node == id;
  if (!status.included) items.push_back(l10n::tr("content-excluded"));

  if (std::optional<ContentObservation> seen = s.content_observation(id)) {
    std::string state = l10n::tr(seen->stale ? "content-stale" : "content-observed");
    items.push_back(state);
    std::string age = seen->observed_at ? format_age(seen->observed_at->seconds, in.now)
                                        : l10n::tr("content-age-unknown");
    lines.push_back(state + " · " + age + "\n" + digest_hex(seen->digest));
    // A stale observation still shows its digest and age but earns no mark.
    status.content_mark = seen->stale ? 0 : 2;
    status.has_details = true;
  }

  const uint64_t epoch = s.epoch();
  if (is_folder(s.node(id).flags)) {
    // A folder drops the mark an observation may have set above, so that its mark rests on
    // coverage and on the jobs below.
    status.content_mark = 0;
    bool covered = false;
    // No coverage is asked for during a scan. Afterwards it is asked for if the snapshot holds
    // content state or some job's plan covers the slot.
    if (!s.is_scanning()) {
      covered = s.has_content_state();
      if (!covered) for_each_job(in.jobs, slot, epoch, [&](const ContentJob&, const ContentJobState&) { covered = true; });
    }
    std::optional<FolderCoverage> coverage = covered ? s.folder_coverage(id) : std::nullopt;
    const uint32_t included = coverage ? coverage->included : 0;
    const uint32_t full = coverage ? coverage->full : 0;
    // With 8 included and 5 full, the line says 3 remaining and the mark stays 0; with 8 of 8 the
    // mark becomes 2. A folder with nothing included is kept out, since 0 == 0 would mark it
    // complete.
    if (included != 0) {
      if (full == included) {
        items.push_back(l10n::tr("content-observed"));
        status.content_mark = 2;
      }
      lines.push_back(l10n::tr("content-folder-coverage", {{"full", static_cast<double>(full)},
                                                           {"partial", 0.0},
                                                           {"remaining", static_cast<double>(included - full)},
                                                           {"total", static_cast<double>(included)}}));
      status.has_details = status.has_details || full != 0;
    }
  }

  const ContentNodeKey key{id, slot};
  for_each_job(in.jobs, slot, epoch, [&](const ContentJob& job, const ContentJobState& state) {
    const bool paused = job.control && job.control->is_paused();
    // Tested before the node state is looked up, so a read in progress shows even when the job has
    // no state for the node.
    if (state.running && !paused && state.reads_in_progress.contains(key)) status.reading = true;
    const std::optional<ContentNodeState> node = state.node_states.find(key);
    if (!node) return;
    status.has_details = true;
    // A sample raises mark 0 to 1 but does not lower a complete mark of 2.
    if (*node == ContentNodeState::sampled) status.content_mark = status.content_mark == 2 ? 2 : 1;
    if (std::string item = job_item(*node, state.running, paused); !item.empty()) items.push_back(item);
  });

  // An excluded node has already added an item, so an empty list means the node is included and
  // has nothing else to report.
  if (items.empty()) items.push_back(l10n::tr("content-rule-include"));
  // The items line goes in front only now because the jobs could still add items; the integrity
  // lines then come after everything else.
  lines.insert(lines.begin(), join(items, " · "));
  add_integrity(in, id, s, status, lines);
  status.text = join(lines, "\n");
  return status;
}

std::optional<HashStatusView> hash_status_view(const ContentStatus& status) {
  // A node that is excluded by an ancestor's rule and has no details gets no view at all.
  if (!status.has_details && !status.rule_here && !status.reading) return std::nullopt;
  HashStatusView view;
  view.hover = status.text;
  view.icon = status.content_mark != 0 ? 1 : 0;
  view.bright = status.content_mark == 2 || status.reading;
  view.pulsing = status.reading;
  // A complete mark wins over reading: mark 2 with a read in progress gives tint 2, bright and
  // pulsing. Mark 1 without a read gives tint 1 and is not bright.
  view.tint = status.content_mark == 2 ? 2 : (status.content_mark == 1 || status.reading) ? 1 : 0;
  view.badge = status.integrity_mark;
  return view;
}

}  // namespace qv
