// The trash job: selected entries to the desktop trash, then out of every
// open snapshot that shows them.
#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "app_fs/file_operations/transfer_job.hpp"
#include "fssnap/snapshot_updates.hpp"
#include "fsutils/path_key.hpp"
#include "snapshot_targets.hpp"

namespace qv {

namespace {

using TrashGroups = std::map<std::string, std::vector<NodeKey>, PathOrder>;

// Uses lstat, so a link whose target is missing still counts as present. Errors other than ENOENT,
// such as a denied folder, also count as not gone.
bool gone_from_disk(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

struct TrashResult {
  std::string path;
  std::optional<std::string> message;  // none: trashed
};

// Handles one selection. The progress, snapshots and sink are held by reference and must outlive
// the run.
class TrashRun {
 public:
  TrashRun(FileOperationProgress& progress, const OpenSnapshots& open, const ProgressSink& sink,
           ProgressBuffer::Clock clock)
      : progress_(progress), open_(open), sink_(sink), buffer_(sink, std::move(clock)) {}

  // Groups the items by path first, so a path selected in two snapshots is handed to the trash
  // once but still counts as two items.
  void run(const std::vector<TrashItem>& items, TrashFacility& trash) {
    for (const TrashItem& item : items) {
      // A cancel seen here ends the job before anything has been moved.
      if (cancelled()) return;
      const std::expected<NodeKey, std::string> present =
          item.refused ? std::expected<NodeKey, std::string>(std::unexpect, *item.refused)
                       : source_still_present(item.key, item.path, open_);
      if (!present) {
        // A refused or vanished item counts as processed but not as done, and its message goes
        // straight to the sink.
        progress_.processed.fetch_add(1);
        if (sink_) sink_(ProgressUpdate{{}, {task_line(present.error())}});
        continue;
      }
      groups_[item.path].push_back(*present);
    }
    // on_results removes paths through these targets, so they must be set before the first batch
    // of results.
    targets_ = snapshot_update_targets(open_);
    {
      ParentFolderCache folders;
      std::vector<ChangedPath> changed;
      for (const auto& [path, keys] : groups_) changed.push_back(mark_parent_for_refresh(folders, path));
      progress_.set_touched(touched_path_keys(targets_, changed));
    }
    std::vector<std::string> missing, to_trash;
    // Paths already missing are reported on their own, so they are not part of a chunk passed to
    // the trash.
    for (const auto& [path, keys] : groups_) (gone_from_disk(path) ? missing : to_trash).push_back(path);
    if (!missing.empty()) {
      std::vector<TrashResult> results;
      for (const std::string& p : missing) results.push_back({p, p + ": not found"});
      on_results(results);
    }
    for (size_t at = 0; at < to_trash.size(); at += kTrashChunk) {
      // Cancel is checked only between chunks: once a chunk has been handed over, its results are
      // still reported.
      if (cancelled()) return;
      const std::vector<std::string> chunk(to_trash.begin() + static_cast<std::ptrdiff_t>(at),
                                           to_trash.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(to_trash.size(), at + kTrashChunk)));
      std::optional<std::string> failure;
      auto canonical = canonicalize_trash_paths(chunk);
      if (!canonical) {
        failure = canonical.error().display();
      } else if (auto moved = trash.move_to_trash(*canonical); !moved) {
        failure = moved.error().display();
      }
      std::vector<TrashResult> results;
      for (const std::string& p : chunk) {
        // A failure applies to the whole chunk, yet some entries may have been moved before it.
        // The disk decides: with paths A and B and only A gone, A counts as trashed and B gets the
        // error.
        if (failure && !gone_from_disk(p))
          results.push_back({p, p + ": Error during a `trash` operation: " + *failure});
        else
          results.push_back({p, std::nullopt});
      }
      on_results(results);
    }
  }

 private:
  bool cancelled() const { return progress_.cancel.load(std::memory_order_relaxed); }

  void on_results(const std::vector<TrashResult>& results) {
    for (const TrashResult& r : results) {
      auto group = groups_.find(r.path);
      if (group == groups_.end()) fatal("trash result for a path that was not requested");
      // Progress counts selected items, not paths: a path with three keys adds 3 to processed, and
      // 3 to done if it was trashed.
      const uint64_t n = group->second.size();
      if (!r.message) {
        progress_.done.fetch_add(n);
        remove_path_from_snapshots(targets_, mark_parent_for_refresh(folders_, r.path), report_);
        buffer_.take(report_);
      } else {
        buffer_.add_message(*r.message);
      }
      progress_.processed.fetch_add(n);
    }
    buffer_.flush(true);
  }

  FileOperationProgress& progress_;
  const OpenSnapshots& open_;
  const ProgressSink& sink_;
  ProgressBuffer buffer_;
  TrashGroups groups_;
  SnapshotUpdateTargets targets_;
  ParentFolderCache folders_;
  SnapshotUpdateReport report_;
};

}  // namespace

void run_trash_job(const std::vector<TrashItem>& items, FileOperationProgress& progress, const OpenSnapshots& open,
                   const ProgressSink& sink, TrashFacility& trash, ProgressBuffer::Clock clock) {
  TrashRun(progress, open, sink, std::move(clock)).run(items, trash);
}

}  // namespace qv
