#pragma once
// The background search of the open snapshots: the request a view asks
// for, what the snapshots looked like to the last search decision, the
// search in flight with its one-answer reply, and the thread body.
//
// Each request runs on a thread of its own that answers once through its
// reply. A superseded search has its cancel flag set and its answer is
// never read. The thread of the next request is started ahead and waits
// for it: on a busy machine a new thread can wait milliseconds for its
// first turn, a waiting one runs as soon as it is woken. The threads are
// joinable: finished ones are joined on the reaper's thread (one that has
// said it is done may still be ending), and the SearchState's end (with
// the StateMap's, at close) cancels the rest, ends the waiting one and
// joins them.
//
// Whatever wakes or starts another thread for the state itself (starting
// the thread ahead, handing finished threads and replaced matches to the
// reaper) waits for a calm frame: one that neither hands a search over nor
// takes an answer, once the search handed over has had its first turn.
// A thread woken from the interface thread often runs on its processor
// first, and on a busy machine that processor may then go to another
// program for a whole time slice: done on the frame that takes an answer,
// the wait came before the answer was drawn; done on the frame that hands
// one over, the search thread waited behind the reaper for its first turn.
// Starting a thread takes the interface thread from a tenth of a
// millisecond to a few on a loaded virtual machine.
//
// Interface thread only, except SearchReply and search_thread_body.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/view_model/reaper.hpp"
#include "fstree/search_request.hpp"
#include "fstree/snapshot_collection.hpp"

namespace qv {

// The node order a view's sort column searches in: Name 0 name; Folders 5
// folders; Files 4 files; Modified 6 modified; ScanTime 7 scan time;
// Folder 2 folder; every other column (Percent, Size, Duplicates, the
// compression columns, Classification and above) 3 size.
SortKey search_sort_key(TreeColumnKind column);

// The request the current view asks for. Only the Search column mode
// searches: its query is the search text as search_query_text gives it
// (none when only white space and "*" are left). A query containing "/"
// matches paths. Pure.
SearchRequest search_request_from_view(const RenderContext& app);

// What one open snapshot looked like to the last search decision.
struct SnapshotFingerprint {
  uint64_t epoch = 0;
  uint64_t revision = 0;                 // the mutation count
  uint64_t classification_revision = 0;  // the index's generation when it is current, else 0
  uint16_t slot = 0;
  bool scan_ended = false;  // no scan fills it (a finished or loaded snapshot that may still change)
  friend bool operator==(const SnapshotFingerprint&, const SnapshotFingerprint&) = default;
};

// The fingerprint read under a read lock taken without waiting; none while
// a writer holds (or waits for) the lock.
std::optional<SnapshotFingerprint> snapshot_fingerprint(uint16_t slot, const SnapshotHandle& handle);

// Equal; Minor: only revisions, classification revisions or scan-ended
// flags differ; Major: another length, or another slot or epoch somewhere.
enum class FingerprintChange : uint8_t { Equal, Minor, Major };
FingerprintChange compare_fingerprints(const std::vector<SnapshotFingerprint>& before,
                                       const std::vector<SnapshotFingerprint>& now);

// The one answer of a search: none until sent; then the result, or none
// when the search gave no output (cancelled, a grouping not available, a
// failure). Thread-safe.
class SearchReply {
 public:
  void send(std::optional<SearchResult> output);
  // The answer once sent, taken (the next call answers none).
  std::optional<std::optional<SearchResult>> try_receive();

 private:
  std::mutex mutex_;
  std::optional<std::optional<SearchResult>> answer_;
};

// Everything one search thread owns.
struct SearchJob {
  SearchRequest request;
  std::vector<SnapshotCollection::Entry> snapshots;  // (slot, shared handle) of every open snapshot
  std::shared_ptr<std::atomic<bool>> cancel;  // set when a newer request supersedes it
  std::shared_ptr<SearchReply> reply;
  std::shared_ptr<RepaintRequester> repaint;  // asked for a frame once the answer is sent
  // The focused row of the matches on screen when they answer this same
  // request (they stay on screen until the answer): looked up in the new
  // matches (SearchResult::focus_row).
  std::optional<NodeKey> focused;
};

// Runs the search once and sends its one answer (no output on any failure);
// with a focused key, the answer says where it is among the matches.
void search_thread_body(SearchJob job);

// Starts a search job; false when it could not be started. The default
// starts a joinable thread; tests hold the jobs and answer them later.
using SearchSpawner = std::function<bool(SearchJob job)>;

struct InFlightSearch {
  SearchRequest request;
  std::shared_ptr<SearchReply> reply;
  std::shared_ptr<std::atomic<bool>> cancel;
};

// The StateMap resource of the search.
class SearchState {
 public:
  SearchState() = default;
  SearchState(const SearchState&) = delete;
  SearchState& operator=(const SearchState&) = delete;
  ~SearchState();

  std::optional<InFlightSearch> in_flight;
  std::optional<SearchResult> last_output;      // the newest answer with output
  std::optional<MonotonicTime> completed_at;    // the newest answer, with or without output
  std::vector<SnapshotFingerprint> fingerprints;  // of every open snapshot, in the Session's order
  SearchSpawner spawner;                          // empty: a thread per search

  // Tells the search in flight to stop and forgets it, drops the last
  // answer and its time; the fingerprints stay.
  void reset();
  // Drops the results: their matches (millions of keys for a short term)
  // are kept until the next calm frame hands them to the reaper
  // (release_retired), and freed off the interface thread once every slot
  // that held them has dropped them this way.
  void drop(std::optional<SearchResult>& results);
  // Hands the dropped matches to the reaper.
  void release_retired();
  std::size_t retired() const { return retired_.size(); }
  const Reaper& reaper() const { return reaper_; }
  // Hands `job` (its reply and cancel flag already made) to the thread
  // started ahead, or to a new one; false when no thread could be started
  // (logged).
  bool start(SearchJob job);
  // Starts the thread that waits for the next request, unless one waits
  // already or a spawner is set. A failure is logged; a later call tries
  // again.
  void start_ahead();
  bool has_thread_ahead() const { return ahead_.has_value(); }
  // Whether a search handed over to a thread waits for its first turn.
  bool handed_search_waiting() const;
  // Hands the threads that have finished to the reaper, which joins them.
  void join_finished();
  // Threads with a job that have not been seen finished.
  std::size_t running_threads() const { return workers_.size(); }

 private:
  struct Handover;  // what a thread and the state share
  struct Worker {
    std::thread thread;
    std::shared_ptr<Handover> handover;
    std::shared_ptr<std::atomic<bool>> cancel;  // its job's; none while it waits
  };
  // A thread that waits for its job; none when it could not be started (logged).
  std::optional<Worker> start_waiting();

  std::vector<Worker> workers_;
  std::optional<Worker> ahead_;  // waits for the next request
  std::vector<std::shared_ptr<const void>> retired_;  // dropped matches, for the reaper
  Reaper reaper_;
};

}  // namespace qv
