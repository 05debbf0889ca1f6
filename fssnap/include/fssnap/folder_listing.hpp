#pragma once
// Lists one folder of the disk for a folder scan and turns its entries into
// ScanBatch records. Never touches a snapshot and never descends: subfolders
// are reported in the batch for the update thread to queue.
//
// Reads the directory in large blocks with entry types, so FIFOs, sockets
// and devices cost no stat, nor do subfolders of a folder that holds no
// mount point (see MountPointFolders); every other entry costs one
// no-follow stat relative to the open directory. Whenever the batch reaches
// kFolderChunkRecords records it is sent at once as a partial chunk, so a
// folder of millions of entries never sits in memory as a whole.
//
// Runs on a listing worker; any number of folders are listed in parallel.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fssnap/folder_work_item.hpp"
#include "fssnap/scan_batch.hpp"
#include "fssnap/scan_message.hpp"
#include "fstree/replaced_name.hpp"  // is_storable_name, displayable_name
#include "fsutils/bounded_channel.hpp"

namespace qv {

class IgnoredPaths;
class MountPointFolders;
class ScanTiming;

// What streaming partial chunks needs; owned by the worker.
struct StreamContext {
  std::string_view folder_path;  // the work item's path
  // Names of the folder's children that carry content data: partial chunks
  // get their files' identities before they are sent.
  const NameSet& content_names;
  // Records and entry errors already sent in partial chunks for this folder
  // (zeroed by the worker before each listing).
  uint64_t sent_entries = 0;
  uint64_t sent_entry_errors = 0;
  Sender<ScanMessage>& batches;
};

// The error text a folder keeps when one of its names cannot be stored as
// it is (the entry itself is kept under a display name).
inline constexpr std::string_view invalid_name_notice = "Snapshot names require valid Unicode";

// Lists the item's folder and returns its final chunk, or a cancelled batch
// when the cancel flag is seen or the update thread has gone (chunks already
// sent stay sent). A named refresh (refresh_names present) examines only
// those names and falls back to the full listing when it cannot.
//
// Failures are recorded in the batch, never returned: the folder itself
// ("Failed to read directory: …", listing_incomplete), reading its entries
// ("Failed to read entry: …", listing_incomplete), one entry (an entry error
// record, or listing_error "Snapshot names require valid Unicode" for a name
// a snapshot cannot store). Blocks while the batch channel is full.
// `mounts`: the folders of the scan that may hold a mount point; null
// stats every subfolder.
ScanBatch process_folder_batch(const FolderWorkItem& item, std::string_view root_path, const IgnoredPaths* ignored,
                               const MountPointFolders* mounts, const std::atomic<bool>& cancel, ScanTiming& timing,
                               StreamContext& stream);
// The same, the final chunk in its box (ScanBatch::boxed_for), as a worker
// sends it; never null.
std::unique_ptr<ScanBatch> list_folder_boxed(const FolderWorkItem& item, std::string_view root_path,
                                             const IgnoredPaths* ignored, const MountPointFolders* mounts,
                                             const std::atomic<bool>& cancel, ScanTiming& timing,
                                             StreamContext& stream);

// Closes the folders the calling thread keeps open for opening later
// folders relative to them (a worker calls it when it ends).
void release_open_folders();

}  // namespace qv
