#pragma once
// The listing workers and the initial-work thread of a folder scan.
//
// The initial-work thread puts the scan's first folders into the bounded
// work queue. Each worker takes one folder at a time, announces it
// (FolderStarted), lists it (process_folder_batch) and sends the final
// chunk. Every item a worker takes is answered with a final chunk or a
// cancelled batch, also when listing it fails unexpectedly, so that the
// update thread can account for every folder.
//
// Listing ahead: the subfolders of a folder a worker has just listed go on
// that worker's own stack, without notices: they are listed by the workers
// at once instead of after their parent's batch went through the update
// thread, and the update thread, the scan's narrowest stage, neither
// announces nor queues them. A worker takes a waiting item first, then the
// newest of its stack, and hands the oldest to workers waiting for work
// (through the work queue) once its folder's final chunk is sent: that
// chunk names the subfolders (ahead_child, ahead_child_ticket) and reaches
// the update thread before any of theirs, whose batches carry their ticket
// in place of a node. Only a folder listed in one chunk, without a listing
// error, that had no children and was not a named refresh leads on to its
// subfolders so.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fssnap/folder_work_item.hpp"
#include "fssnap/scan_batch.hpp"
#include "fssnap/scan_message.hpp"
#include "fssnap/slow_listing.hpp"
#include "fsutils/bounded_channel.hpp"
#include "fsutils/task_log.hpp"

namespace qv {

class IgnoredPaths;
class MountPointFolders;
class ScanTiming;

// The names of the item folder's existing children that carry content data
// (see is_content_bearing_child), read from the snapshot under its read
// lock, which must be released before returning. Called on the worker
// thread once per item.
using ContentNamesLookup = std::function<NameSet(const FolderWorkItem& item)>;

// Whether a child of a listed folder carries content data, so that the
// worker captures the current identity of the file of that name: it has a
// content observation, a content read in flight or a stored hashing rule
// (include or exclude), or it is an expanded archive folder.
inline bool is_content_bearing_child(uint32_t flags, bool has_observation, bool read_in_flight,
                                     bool has_hashing_rule) {
  return has_observation || read_in_flight || has_hashing_rule ||
         (flags & (flag::FOLDER | flag::EXPANDED_ARCHIVE)) == (flag::FOLDER | flag::EXPANDED_ARCHIVE);
}

// A worker's folders listed ahead and not yet begun. The worker takes the
// newest itself (depth first keeps the stack short) and hands the oldest
// to idle workers. Handing the oldest on leaves a gap at the bottom
// instead of moving every item above it down, which under a wide folder
// meant thousands of moves for each handing on. The gap is closed when a
// push would otherwise need more room and it is a quarter of the stack or
// more: the room stays near what the stack holds at most, and each item
// handed on costs at most three moves.
class AheadStack {
 public:
  bool empty() const { return begin_ == items_.size(); }
  size_t size() const { return items_.size() - begin_; }
  // A new item on top.
  FolderWorkItem& push();
  // The newest item, taken off; the stack must not be empty.
  FolderWorkItem take_newest();
  // The `count` oldest items (at most size()), oldest first; the caller
  // may move from them and then drops them with drop_oldest.
  std::span<FolderWorkItem> oldest(size_t count);
  void drop_oldest(size_t count);
  void clear();

 private:
  std::vector<FolderWorkItem> items_;
  size_t begin_ = 0;  // items_ below it were handed on
};

// What one worker owns; moved into scan_worker_loop. cancel and timing
// must be set.
struct ScanWorkerContext {
  Sender<ScanMessage> batches;
  Receiver<FolderWorkItem> work;
  std::string root_path;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::shared_ptr<ScanTiming> timing;
  // Empty when the snapshot holds no content state: then no file is opened.
  ContentNamesLookup content_names;
  std::shared_ptr<const IgnoredPaths> ignored;  // may be null
  TaskLogSinkPtr log_sink;  // of the thread that started the scan
  // Hands out the tickets of folders listed ahead, unique within the scan:
  // shared by its workers. Null: no folder is listed ahead.
  std::shared_ptr<std::atomic<uint64_t>> ahead_tickets;
  // The folders that may hold a mount point; null: every subfolder is stat'ed.
  std::shared_ptr<const MountPointFolders> mounts;
  // Called once, on the worker's thread, the first time the worker finds
  // the batch channel full after a send: the update thread no longer keeps
  // up with the workers. Null: nothing is called.
  std::function<void()> on_channel_full;
};

// Body of a worker thread. Lists items until the work queue is empty with
// no sender left, or until the update thread is gone (a send fails), then
// gives up both channel ends and returns its slow listings (at most
// kSlowListingsKept, slowest first). With the cancel flag set it still takes
// items and answers each with a cancelled batch, without a FolderStarted.
// Exceptions from the channels themselves propagate (the caller reports a
// failed worker); failures while listing one item are answered in the
// item's batch ("Failed to list folder: …").
std::vector<SlowListing> scan_worker_loop(ScanWorkerContext context);

// Body of the initial-work thread: sends the items in order, waiting while
// the queue is full, and drops the rest when no worker is left.
void send_initial_work(Sender<FolderWorkItem> work, std::vector<FolderWorkItem> items, TaskLogSinkPtr log_sink);

// Fills batch.native_sources for every file record whose name is in
// `content_names`: the file's NativeSource, or an empty value when it cannot
// be read. Opens nothing when `content_names` is empty.
void attach_native_sources(ScanBatch& batch, std::string_view folder_path, const NameSet& content_names);

// Number of listing workers (also the work queue's capacity) for
// `available_processors`: at most 16, and 4 when the number is unknown (0).
size_t listing_worker_count(unsigned available_processors);
// The same for the processors this process may run on.
size_t listing_worker_count();

}  // namespace qv
