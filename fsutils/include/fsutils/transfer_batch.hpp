#pragma once
// Copying or moving a list of sources into one destination folder on disk.
//
// Each selection root is recreated under the destination under its own name
// (a nested source below its selection root gets the folders on its way
// created). Nothing in the destination is ever replaced: a taken name fails
// its source with EEXIST; there is no renaming with a suffix. A move within
// one file system is one rename that refuses to replace; across file
// systems the source is copied (copy_entry.hpp), the destination's file
// system synced, and then exactly the copied entries are deleted, each only
// while it is still the entry that was copied. A source is never deleted
// before its copy is complete and durable. When the source cannot be
// deleted whole (an entry changed meanwhile, a deletion or the sync
// failed):
// - nothing of it deleted yet: the copy is removed again and the source
//   fails with the reason and "; the copy was removed again and the source
//   is unchanged" (or, when the copy cannot be removed, "; the source and
//   its complete copy both exist");
// - part of it deleted: the copy stays, the only one of those entries; a
//   change fails with "Source changed during the move; changed entries were
//   kept", an error with it and "; the copy is complete, and the source
//   entries not yet deleted exist as well".
//
// The whole batch is refused, touching nothing, when the destination cannot
// be resolved or lies in (or is) a selected source folder.
//
// Every finished source is handed to the result receiver exactly once, in
// group order (ascending selection root), each group in input order. At the
// stop flag the batch ends: the interrupted source is reported only when its
// partially copied target is a folder, later sources not at all.
//
// Runs on the calling thread; both receivers are called on it.

#include <atomic>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsutils/transfer_event.hpp"

namespace qv {

struct TransferSource {
  std::string source;          // the entry on disk (absolute)
  std::string selection_root;  // the selected entry the source lies in, or the source itself
};

struct TransferResult {
  // The destination path of the source, or the failure's message: "{source}
  // → {target}: {error}", or one of the batch and group refusals.
  std::expected<std::string, std::string> outcome;
  std::string source;
  // Set only for a source whose copy was interrupted while its target was a
  // folder: what was copied before the stop.
  std::optional<std::string> partial_destination;
};

using TransferResultReceiver = std::function<void(const TransferResult&)>;

// Copies (`move` false) or moves `sources` into `destination`. The stop flag
// may be null. The event receiver sees every TransferEvent of the copies, a
// RolledBack per source whose copy failed (not interrupted) or was removed
// again with what that source had counted, and, after a failed move across
// file systems, a Removed per source entry already deleted and for a copy
// removed again. Never fails as a whole: every failure reaches the result
// receiver.
void transfer_batch(const std::vector<TransferSource>& sources, std::string_view destination, bool move,
                    const std::atomic<bool>* stop, const TransferEventReceiver& events,
                    const TransferResultReceiver& results);

// Reports every source, in order, as failed with `message`.
void fail_all_sources(const std::vector<TransferSource>& sources, const std::string& message,
                      const TransferResultReceiver& results);

}  // namespace qv
