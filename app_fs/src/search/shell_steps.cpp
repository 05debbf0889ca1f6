/*
 * Carries the per-frame work behind the search box and the scan speed display. search_step first
 * decides from snapshot fingerprints and the request whether to hand over a search, then polls the
 * reply slot, with SearchState in app.state linking the two. SearchState's last_output is the
 * cached answer that app.search_results shows while it fits the request. A busy snapshot or an
 * unanswered search is left to a later frame, and shell_repaint_delay tells how soon that frame
 * should come.
 */
#include "app_fs/search/shell_steps.hpp"

#include <algorithm>
#include <limits>

#include "app_fs/jobs/retried_step.hpp"
#include "app_fs/search/search_state.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds search_throttle = 100ms;

// Time left before a minor change may start another search. It is zero until a scan has ended and
// a search has completed; a search completed 30 ms ago leaves 70 ms.
std::chrono::nanoseconds throttle_wait(const SearchState& state, const std::vector<SnapshotFingerprint>& now_prints,
                                       MonotonicTime now) {
  const bool any_ended =
      std::any_of(now_prints.begin(), now_prints.end(), [](const SnapshotFingerprint& f) { return f.scan_ended; });
  if (!any_ended || !state.completed_at) return 0ns;
  // A completion time ahead of `now` would make the difference negative and the wait longer than
  // the throttle, so the wait is capped here.
  if (now < *state.completed_at) return search_throttle;
  const auto since = now - *state.completed_at;
  return since >= search_throttle ? 0ns : search_throttle - since;
}

// Step 6: decides whether the request needs a new search; true when one
// was handed over.
bool decide_search(RenderContext& app, SearchState& state, const SearchRequest& request, MonotonicTime now) {
  if (!request.query) {
    state.reset();
    state.fingerprints.clear();
    state.drop(app.search_results);
    return false;
  }
  // Without snapshots there is nothing to compare, and the stored fingerprints stay as they are.
  if (!app.session.snapshots || app.session.snapshots->empty()) return false;
  const std::vector<SnapshotCollection::Entry>& entries = app.session.snapshots->entries;
  std::vector<SnapshotFingerprint> prints;
  prints.reserve(entries.size());
  for (const SnapshotCollection::Entry& e : entries) {
    auto print = snapshot_fingerprint(e.source, e.handle);
    if (!print) {
      // A writer holds it: decided on a later frame, which is asked for.
      app.repaint->request_repaint_after(kRetryDelay);
      return false;
    }
    prints.push_back(*print);
  }

  const FingerprintChange change = compare_fingerprints(state.fingerprints, prints);
  // Computed before the switch, because its branches move `prints` away.
  const auto wait = throttle_wait(state, prints, now);
  bool major = false;
  switch (change) {
    case FingerprintChange::Major:
      // A major change looks at neither the throttle nor a running search.
      state.reset();
      state.fingerprints = std::move(prints);
      major = true;
      break;
    case FingerprintChange::Minor:
      // New fingerprints are stored only when the change is acted on. A change put off by the
      // throttle or a running search is therefore compared with the old ones again on the next
      // frame.
      if (wait > 0ns) {
        app.repaint->request_repaint_after(wait);
      } else if (!state.in_flight) {
        state.reset();
        state.fingerprints = std::move(prints);
      }
      break;
    case FingerprintChange::Equal: break;
  }

  const bool answered = state.last_output && state.last_output->request == request;
  const bool running = state.in_flight && state.in_flight->request == request;
  const bool start = !answered && !running;
  if (start) {
    // The flag is shared with the older job. Its reply slot goes away with the replaced in_flight,
    // so a late answer from it is not picked up here.
    if (state.in_flight) state.in_flight->cancel->store(true);
    SearchJob job;
    job.request = request;
    job.snapshots = entries;
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    job.reply = std::make_shared<SearchReply>();
    job.repaint = app.repaint;
    // Matches of the same request stay on screen until the answer: the
    // search finds where their focused row is in the new ones.
    if (app.search_results && app.search_results->request == request) job.focused = app.tree_focus;
    state.in_flight = InFlightSearch{request, job.reply, job.cancel};
    // The job is moved into start, so the reply slot is held separately for answering a failed
    // start.
    auto reply = job.reply;
    // A search that could not start answers without output.
    if (!state.start(std::move(job))) reply->send(std::nullopt);
  }
  if (major) {
    // Dropped only now, because building the job above still compares the shown results' request
    // to decide on the focused row.
    state.drop(app.search_results);
    app.node_list_cache->clear();
  }
  return start;
}

// Step 7: takes an answer that arrived; true when one did.
bool receive_answer(RenderContext& app, SearchState& state, const SearchRequest& request, MonotonicTime now) {
  // Taken before an answer can replace last_output; the fallback at the end relies on it.
  const bool current = state.last_output && state.last_output->request == request;
  if (state.in_flight) {
    // The outer optional says that an answer came, the inner one whether the search produced
    // output. Without output, last_output stays as it was.
    if (auto answer = state.in_flight->reply->try_receive()) {
      // Replaced results are freed off this thread (SearchState::drop).
      if (*answer) {
        state.drop(state.last_output);
        state.last_output = std::move(**answer);
      }
      state.completed_at = now;
      state.in_flight.reset();
      app.repaint->request_repaint();
      // When the last output belongs to another request, the results on screen are left alone.
      if (!state.last_output) {
        state.drop(app.search_results);
      } else if (state.last_output->request == request) {
        state.drop(app.search_results);
        app.search_results = state.last_output;
      }
      app.node_list_cache->clear();
      return true;
    }
  }
  // Nothing is shown but the cached output already fits the request, so it is displayed without a
  // new search.
  if (!app.search_results && current) {
    app.search_results = state.last_output;
    app.node_list_cache->clear();
  }
  return false;
}

}  // namespace

void apply_pending_search_text(RenderContext& app, MonotonicTime now) {
  if (!app.pending_search_text || !app.pending_search_deadline || now < *app.pending_search_deadline) return;
  app.search_text = std::move(*app.pending_search_text);
  // Text and deadline are cleared together, so one typed text is applied once.
  app.pending_search_text.reset();
  app.pending_search_deadline.reset();
  app.node_list_cache->clear();
  app.repaint->request_repaint();
}

void search_step(RenderContext& app, MonotonicTime now) {
  SearchState& state = app.state.get_or_create<SearchState>();
  const SearchRequest request = search_request_from_view(app);
  const bool started = decide_search(app, state, request, now);
  const bool answered = receive_answer(app, state, request, now);
  // Other threads are woken or started on calm frames only (see SearchState).
  if (started || answered || state.handed_search_waiting()) return;
  state.join_finished();
  state.release_retired();
  // Reached only on frames that neither started a search nor took an answer.
  if (request.query) state.start_ahead();
}

void sample_scan_rate(RenderContext& app, MonotonicTime now, const std::function<MonotonicTime()>& clock) {
  Session& session = app.session;
  if (session.last_scan_sample && (*session.last_scan_sample > now || now - *session.last_scan_sample < 250ms))
    return;
  // Stored before the checks below, so a skipped sample also waits the full 250 ms.
  session.last_scan_sample = now;
  if (!session.scan_running()) return;
  const auto snapshot = session.current_snapshot();
  if (!snapshot) return;
  uint64_t count = 0;
  {
    // Never waited for: a sample the scan's writes make late is skipped
    // (the next one is 250 ms away).
    auto guard = snapshot->try_read();
    if (!guard || !*guard) return;
    count = (**guard)->node_count();
  }
  // Read after the count, so that the time belongs to the count and not to the start of the frame.
  const MonotonicTime at = clock();
  auto& samples = session.scan_rate_samples;
  // The new sample has age zero, so trimming samples older than one second cannot remove it.
  samples.emplace_back(at, count);
  while (!samples.empty() && at - samples.front().first > 1s) samples.pop_front();
  if (samples.size() < 2) {
    session.scan_rate.reset();
    return;
  }
  const int64_t elapsed = std::chrono::nanoseconds(at - samples.front().first).count();
  // Zero would divide by zero below, and a negative value would wrap when cast to unsigned.
  if (elapsed <= 0) {
    session.scan_rate.reset();
    return;
  }
  // Growth per second, rounded half away from zero in exact integers.
  const uint64_t oldest = samples.front().second;
  // A count that shrank is taken as no growth.
  const unsigned __int128 grown = count > oldest ? count - oldest : 0;
  // Adding half the divisor does the rounding: 1 node in 400 ms is 2.5 per second, computed as
  // 2.4e9 / 8e8 = 3. The product needs 128 bits once growth passes about 9.2 billion nodes.
  const unsigned __int128 rate = (grown * 2'000'000'000u + static_cast<unsigned __int128>(elapsed)) /
                                 (2 * static_cast<unsigned __int128>(elapsed));
  session.scan_rate = rate > std::numeric_limits<uint64_t>::max() ? std::numeric_limits<uint64_t>::max()
                                                                  : static_cast<uint64_t>(rate);
}

// The first matching case wins, most urgent first. The extra 1 ms puts the frame past the
// deadline: 20 ms left gives 21 ms, and an expired deadline gives 1 ms.
std::chrono::nanoseconds shell_repaint_delay(const RenderContext& app, MonotonicTime now) {
  if (app.pending_search_deadline)
    return std::max(std::chrono::nanoseconds(0), std::chrono::nanoseconds(*app.pending_search_deadline - now)) + 1ms;
  const SearchState* state = app.state.get<SearchState>();
  if (state && state->in_flight) return 50ms;
  if (app.session.scan_running() || app.current_task || app.file_operation_marker != no_file_operation) return 250ms;
  return 1s;
}

}  // namespace qv
