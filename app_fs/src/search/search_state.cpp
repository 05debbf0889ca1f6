/*
 * Runs searches on background threads and hands their answers back. The view's settings become a
 * SearchRequest, and snapshot fingerprints tell whether the searched data has changed. SearchState
 * gives each job to a thread that may have been started beforehand; the thread runs
 * search_thread_body, which leaves the answer in the SearchReply and asks for a repaint.
 * Cancelling works through a shared flag that the search has to look at. Dropped match lists and
 * finished threads are passed to reaper_.
 */
#include "app_fs/search/search_state.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "app_fs/tree_table/focus_lookup.hpp"
#include "app_fs/view_model/tree_rows.hpp"
#include "fsutils/log.hpp"

namespace qv {
namespace {

constexpr std::string_view log_module = "app_fs::search";

// Where the focused key is among the matches (a flat list: a key that is
// not listed gives way to the first row, not to an ancestor).
void find_focus_row(const SearchJob& job, SearchResult& result) {
  // The caller must have checked that job.focused is set. The key is stored even if no row is
  // found, so the result still tells what it was asked about.
  const NodeKey key = *job.focused;
  result.focused = key;
  if (!result.matches || job.cancel->load()) return;
  if (auto row = first_listed_row(*result.matches, {key})) result.focus_row = *row;
}

}  // namespace

SortKey search_sort_key(TreeColumnKind column) {
  switch (column) {
    case TreeColumnKind::Name: return SortKey::name;
    case TreeColumnKind::Folders: return SortKey::folders;
    case TreeColumnKind::Files: return SortKey::files;
    case TreeColumnKind::Modified: return SortKey::modified;
    case TreeColumnKind::ScanTime: return SortKey::scan_time;
    case TreeColumnKind::Folder: return SortKey::folder;
    // Columns without a key of their own, such as Percent, sort by size.
    default: return SortKey::size;
  }
}

SearchRequest search_request_from_view(const RenderContext& app) {
  const bool search_mode = app.column_mode == ColumnMode::Search;
  SearchRequest r;
  r.group_filter = app.group_filter;
  if (search_mode && app.search_text) r.query = search_query_text(*app.search_text);
  r.scope = app.view_root;
  // A slash in the query, as in "src/main", turns on path matching even when the option is off.
  // The query must be set before this line.
  r.path_mode = app.match_path || (r.query && r.query->find('/') != std::string::npos);
  r.search_anywhere = app.search_anywhere;
  r.include_files = search_mode ? app.search_show_files : app.show_files;
  // Outside search mode folders are included whatever the search options say, and files follow the
  // general setting.
  r.include_folders = search_mode ? app.search_show_folders : true;
  r.show_hidden = app.show_hidden_files;
  r.errors_only = search_mode && app.search_errors_only;
  r.show_collapsed_contents = app.group_filter.present() || app.show_package_contents;
  r.sort_direction = app.sort_descending ? SortDirection::descending : SortDirection::ascending;
  r.sort_key = search_sort_key(app.sort_column);
  return r;
}

std::optional<SnapshotFingerprint> snapshot_fingerprint(uint16_t slot, const SnapshotHandle& handle) {
  // The lock is tried, not waited for. An empty result means that the lock was busy or that there
  // is no snapshot, which is not the same as a change.
  auto guard = handle.try_read();
  if (!guard || !*guard) return std::nullopt;
  const Snapshot& s = ***guard;
  SnapshotFingerprint f;
  f.epoch = s.epoch();
  f.revision = s.mutation_count();
  if (auto index = s.try_classification_index()) f.classification_revision = index->generation();
  f.slot = slot;
  f.scan_ended = !s.is_scanning();
  return f;
}

FingerprintChange compare_fingerprints(const std::vector<SnapshotFingerprint>& before,
                                       const std::vector<SnapshotFingerprint>& now) {
  // Entries are compared by position, so the same slots in another order count as Major. If only
  // the revision goes from 7 to 8, the change is Minor; the loop still goes on, since a later
  // entry may be Major.
  if (before.size() != now.size()) return FingerprintChange::Major;
  bool minor = false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (before[i].slot != now[i].slot || before[i].epoch != now[i].epoch) return FingerprintChange::Major;
    minor |= before[i] != now[i];
  }
  return minor ? FingerprintChange::Minor : FingerprintChange::Equal;
}

void SearchReply::send(std::optional<SearchResult> output) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(output);
}

// The outer optional is empty while no answer has come. An inner empty one means the search ended
// without a result, for example after an exception.
std::optional<std::optional<SearchResult>> SearchReply::try_receive() {
  std::lock_guard lock(mutex_);
  auto answer = std::move(answer_);
  // Moving from an optional leaves it engaged, so without the reset the next call would report an
  // answer again.
  answer_.reset();
  return answer;
}

void search_thread_body(SearchJob job) {
  std::optional<SearchResult> output;
  // An exception that left the thread's function would end the whole program. Caught here, it
  // becomes an empty answer, so the receiver does not wait for ever.
  try {
    output = run_search(job.request, job.snapshots, *job.cancel);
    if (output && job.focused) find_focus_row(job, *output);
  } catch (const std::exception& e) {
    log::error(log_module, "Search failed: {}", e.what());
    output.reset();
  } catch (...) {
    log::error(log_module, "Search failed");
    output.reset();
  }
  // A superseded search's answer is never read: no frame for it.
  const bool wanted = !job.cancel->load();
  // The answer is sent before the repaint is requested, so that the new frame can find it.
  job.reply->send(std::move(output));
  if (wanted && job.repaint) job.repaint->request_repaint();
}

// Shared by SearchState and one thread, each through its own shared_ptr, so it lives until both
// have let go.
struct SearchState::Handover {
  std::mutex mutex;
  std::condition_variable handed;
  std::optional<SearchJob> job;  // under mutex
  bool stop = false;             // under mutex: no job will come
  std::atomic<bool> begun{false};  // the thread took its job
  std::atomic<bool> done{false};
};

namespace {

// A finished thread, joined when the last reference goes.
struct EndingThread {
  std::thread thread;
  ~EndingThread() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

SearchState::~SearchState() {
  release_retired();
  // Every running search is told to stop before any join, so they wind down side by side. The
  // waiting thread is added to the list only after this loop, because its cancel pointer is still
  // null.
  for (Worker& w : workers_) w.cancel->store(true);
  if (ahead_) {
    {
      // Setting stop under the mutex keeps it from falling between the thread's check and its
      // sleep, where the notify would be lost.
      std::lock_guard lock(ahead_->handover->mutex);
      ahead_->handover->stop = true;
    }
    ahead_->handover->handed.notify_one();
    workers_.push_back(std::move(*ahead_));
  }
  for (Worker& w : workers_)
    if (w.thread.joinable()) w.thread.join();
}

void SearchState::reset() {
  // The thread is only told to stop; it stays in workers_ until join_finished or the destructor
  // deals with it.
  if (in_flight) in_flight->cancel->store(true);
  in_flight.reset();
  drop(last_output);
  completed_at.reset();
}

void SearchState::drop(std::optional<SearchResult>& results) {
  // The match list is set aside here and handed to reaper_ by release_retired.
  if (results && results->matches) retired_.push_back(std::move(results->matches));
  results.reset();
}

void SearchState::release_retired() {
  for (auto& matches : retired_) reaper_.release(std::move(matches));
  retired_.clear();
}

bool SearchState::handed_search_waiting() const {
  // The thread in ahead_ is not in workers_, so a thread that merely waits for a job does not
  // count.
  return std::any_of(workers_.begin(), workers_.end(), [](const Worker& w) { return !w.handover->begun.load(); });
}

std::optional<SearchState::Worker> SearchState::start_waiting() {
  auto handover = std::make_shared<Handover>();
  try {
    std::thread thread([handover] {
      std::optional<SearchJob> job;
      {
        std::unique_lock lock(handover->mutex);
        // The condition is checked before sleeping, so a job handed over before the thread got
        // here is still seen. On stop the job stays empty and the thread goes straight to done.
        handover->handed.wait(lock, [&] { return handover->job.has_value() || handover->stop; });
        job = std::move(handover->job);
      }
      handover->begun.store(true);
      if (job) search_thread_body(std::move(*job));
      handover->done.store(true);
    });
    return Worker{std::move(thread), std::move(handover), nullptr};
  } catch (const std::system_error& e) {
    log::error(log_module, "Could not start a search thread: {}", e.what());
    return std::nullopt;
  }
}

bool SearchState::start(SearchJob job) {
  if (spawner) return spawner(std::move(job));
  if (!ahead_) ahead_ = start_waiting();
  if (!ahead_) return false;
  Worker worker = std::move(*ahead_);
  ahead_.reset();
  // Copied before the job is moved away below; the destructor relies on each entry in workers_
  // having this flag.
  worker.cancel = job.cancel;
  {
    std::lock_guard lock(worker.handover->mutex);
    worker.handover->job = std::move(job);
  }
  worker.handover->handed.notify_one();
  workers_.push_back(std::move(worker));
  return true;
}

void SearchState::start_ahead() {
  // Creates the thread early so that the next start only has to hand over a job. It does nothing
  // if one is already waiting or a spawner is set.
  if (!spawner && !ahead_) ahead_ = start_waiting();
}

void SearchState::join_finished() {
  std::erase_if(workers_, [this](Worker& w) {
    if (!w.handover->done.load()) return false;
    // Setting done is the last step of the thread's function, so the join has little left to wait
    // for. Moving the thread out also matters: destroying a std::thread that is still joinable
    // would end the program.
    reaper_.release(std::make_shared<EndingThread>(std::move(w.thread)));
    return true;
  });
}

}  // namespace qv
