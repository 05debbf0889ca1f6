#pragma once
// One chunk of a folder's listing: what a listing worker found on disk,
// ready for the update thread to apply to the snapshot. A folder arrives as
// zero or more partial chunks of exactly kFolderChunkRecords records
// (final_chunk false), then one final chunk; or as one cancelled batch.
//
// Plain value, built by one worker and moved to the update thread.

#include <sys/stat.h>

#include <absl/container/flat_hash_map.h>
#include <absl/strings/string_view.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fssnap/folder_work_item.hpp"
#include "fssnap/native_source.hpp"
#include "fssnap/scanned_entry.hpp"
#include "fstree/name_pool.hpp"
#include "fstree/node.hpp"
#include "fstree/skipped_directory.hpp"
#include "fsutils/error.hpp"

namespace qv {

class IgnoredPaths;

// Records per partial chunk: a folder never sits in memory as a whole.
inline constexpr size_t kFolderChunkRecords = 16384;

// The text of a batch's records (entry names, folder paths): copied into a
// few blocks that grow with the batch, instead of one heap string per
// record, so that neither the worker that fills a batch nor the update
// thread that drops it pays an allocation per entry. A view it returns
// stays valid as long as the storage lives, also when it is moved.
// Not copyable.
class BatchText {
 public:
  BatchText() = default;
  BatchText(BatchText&& o) noexcept { take(o); }
  BatchText& operator=(BatchText&& o) noexcept {
    if (this != &o) take(o);
    return *this;
  }
  BatchText(const BatchText&) = delete;
  BatchText& operator=(const BatchText&) = delete;

  // A stable copy of `text`.
  std::string_view keep(std::string_view text) {
    if (text.size() > left_) grow(text.size());
    char* at = next_;
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    next_ += text.size();
    left_ -= text.size();
    return std::string_view(at, text.size());
  }
  // Bytes held in blocks.
  size_t capacity() const { return held_; }
  // Empties the storage for reuse, keeping its largest block (unless that
  // was made for one long text); views into it become invalid.
  void reset();

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
  };
  void grow(size_t at_least);
  void take(BatchText& o) {
    blocks_ = std::move(o.blocks_);
    next_ = std::exchange(o.next_, nullptr);
    left_ = std::exchange(o.left_, 0);
    held_ = std::exchange(o.held_, 0);
    o.blocks_.clear();
  }

  std::vector<Block> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  size_t held_ = 0;
};

// The text fields of the records below are views into their batch's
// BatchText (ScanBatch::keep): they live as long as the batch. A record
// that goes into a batch by other means must view text that outlives it.
// Usable wherever a string view is, also as a key of absl's containers of
// strings (NameSet, NativeSources).
struct RecordText : std::string_view {
  RecordText() = default;
  RecordText(std::string_view text) : std::string_view(text) {}
  RecordText(const char* text) : std::string_view(text) {}
  operator absl::string_view() const { return absl::string_view(data(), size()); }
};

// A regular file or symbolic link.
struct FileRecord {
  std::optional<uint64_t> link_count;  // present when 2 or more
  std::optional<uint64_t> inode;       // present with link_count
  RecordText name;
  uint64_t size = 0;       // st_size
  uint64_t allocated = 0;  // st_blocks × 512, saturated
  int64_t time = 0;        // st_ctime in whole seconds, never negative
  uint64_t name_hash = 0;  // of name under the batch's name_keys, when they are set
  uint32_t flags = 0;
  // The name on disk cannot be stored: `name` is its display name (see
  // fstree/replaced_name.hpp) and the node gets the replaced-name mark.
  bool replaced_name = false;
};

// A subfolder on the folder's own device.
struct FolderRecord {
  RecordText name;
  // The path it is listed by: the listed folder's path and the name as the
  // disk spells it (never a display name).
  RecordText full_path;
  uint32_t flags = 0;
  bool replaced_name = false;  // as FileRecord::replaced_name
  uint64_t name_hash = 0;      // as FileRecord::name_hash
};

// A subfolder that is recorded but not descended into.
struct SkippedFolderRecord {
  RecordText name;
  uint32_t flags = 0;
  std::optional<std::string> skip_target;
  SkipReason skip_reason = SkipReason::CrossFilesystemMount;
  bool replaced_name = false;  // as FileRecord::replaced_name
};

// An entry that failed, was ignored ("User Ignored") or is unsupported.
struct EntryErrorRecord {
  RecordText name;
  std::string error;
  bool is_file = false;
  uint32_t flags = 0;
  bool replaced_name = false;  // as FileRecord::replaced_name
};

// Source descriptions of listed files that carry content data, by entry
// name; an absent value means the file's identity could not be read.
using NativeSources = absl::flat_hash_map<std::string, std::optional<NativeSource>>;

struct ScanBatch;
struct BatchHome;

// Which listing thread's storage a batch's box is (see recycle_batch). It
// belongs to the box, not to the batch in it: moving a batch into or out
// of a box leaves both boxes' owners as they were.
class BoxOwner {
 public:
  BoxOwner() = default;
  BoxOwner(BoxOwner&&) noexcept {}
  BoxOwner& operator=(BoxOwner&&) noexcept { return *this; }
  BoxOwner(const BoxOwner&) = delete;
  BoxOwner& operator=(const BoxOwner&) = delete;

  BatchHome* home = nullptr;
  ScanBatch* next = nullptr;  // in the home's list of boxes handed back
};

struct ScanBatch {
  ScanBatch() = default;
  ScanBatch(ScanBatch&&) noexcept = default;
  ScanBatch& operator=(ScanBatch&&) noexcept = default;
  // The records view the batch's own text: a copy would view the original's.
  ScanBatch(const ScanBatch&) = delete;
  ScanBatch& operator=(const ScanBatch&) = delete;

  // Handed on unchanged to the subfolders made from this batch. The folder
  // listing sets the device of the folder it listed when it knows it: every
  // subfolder it reports is on that device, and need not stat itself again.
  std::optional<uint64_t> folder_device;
  std::optional<uint64_t> listing_ms;  // final chunk only: the listing's own time
  std::vector<FileRecord> files;
  std::vector<FolderRecord> folders;
  std::vector<SkippedFolderRecord> skipped_folders;
  std::vector<EntryErrorRecord> entry_errors;
  // The last error met while listing: of the folder, of reading its entries,
  // or of one entry. Recorded on the folder; travels into every later chunk.
  std::optional<std::string> listing_error;
  // The folder could not be read to its end (opening or reading the
  // directory failed): children the listing does not mention may still
  // exist, so a rescan must not remove them. A problem with one entry sets
  // listing_error only.
  bool listing_incomplete = false;
  // Folder reference, copied from the work item.
  uint64_t epoch = 0;
  uint64_t mutation_count = 0;
  NodeId node = 0;
  bool has_children = false;
  NativeSources native_sources;
  NameSet passthrough_names;           // named refresh only
  std::optional<NameSet> refresh_names;  // named refresh only
  // The name pool's hash keys from the work item: the listing hashes every
  // file and folder name with them (name_hash), so that the update thread
  // only probes the pool's index. Zero identity: names are not hashed.
  NameHashKeys name_keys;
  BatchText text;  // what the records' text fields view
  // The listed work item's path, when the update thread made the item: it
  // travels back with the final chunk and is freed where it was allocated
  // (recycle_batches), not on the listing's thread, where freeing it would
  // contend for the update thread's allocator lock.
  std::string item_path;
  // The item's ahead_ticket: this batch names its folder by the ticket,
  // `node` is unknown until the update thread resolves it.
  uint64_t ahead_ticket = 0;
  // Not zero when workers list folders[ahead_child], folders[ahead_child
  // + 1], ... themselves, under this ticket, the next one, ...: the update
  // thread makes their nodes as usual but queues no work items for them
  // (final chunk only).
  uint64_t ahead_child_ticket = 0;
  uint32_t ahead_child = 0;
  uint8_t hidden = 0;
  bool cancelled = false;
  bool full_listing = true;
  bool final_chunk = true;
  BoxOwner owner;

  // An empty batch for the item's folder: folder reference and hidden byte
  // from the item, full_listing and final_chunk set, nothing else. Its
  // storage may come from a recycled batch (recycle_batch).
  static ScanBatch for_item(const FolderWorkItem& item);
  // The same in a box, for a batch sent as it is (ScanMessage): a recycled
  // batch is emptied where it lies, its storage kept, instead of that
  // storage moving into a new batch and the batch into a box.
  static std::unique_ptr<ScanBatch> boxed_for(const FolderWorkItem& item);
  // The batch that ends a folder whose listing was cancelled.
  static ScanBatch cancelled_for(const FolderWorkItem& item);

  // Files, folders, skipped folders and entry errors together.
  size_t record_count() const {
    return files.size() + folders.size() + skipped_folders.size() + entry_errors.size();
  }

  // Appends the entry to its list with its node flags. A Folder whose path,
  // relative to `root_path`, is in `ignored` becomes a "User Ignored" entry
  // error; Special entries leave nothing. `replaced_name`: the entry's name
  // is a display name for one the disk spells otherwise (the record says so).
  void push_entry(ScannedEntry entry, std::string_view root_path, const IgnoredPaths* ignored,
                  bool replaced_name = false);
  // The same per kind of entry, without building a ScannedEntry: the text
  // arguments are copied into the batch, so the listing passes views of
  // its directory buffer and pays no allocation per entry.
  // One FileRecord made from the entry's no-follow stat.
  void push_file(std::string_view name, const struct stat& st, bool replaced_name = false);
  // A subfolder listed by `full_path`, or a "User Ignored" entry error.
  void push_folder(std::string_view name, std::string_view full_path, std::string_view root_path,
                   const IgnoredPaths* ignored, bool replaced_name = false);
  // A subfolder on another device (CrossFilesystemMount).
  void push_skipped_folder(std::string_view name, bool replaced_name = false);
  // An entry of a file type the scanner does not know.
  void push_unsupported(std::string_view name, bool replaced_name = false);
  // An entry that could not be inspected; `text` also becomes listing_error.
  void push_failed(std::string_view name, std::string text, bool is_file, bool replaced_name = false);
  // A copy of `text` that lives as long as the batch, for a record's text field.
  std::string_view keep(std::string_view text) { return text.empty() ? std::string_view() : this->text.keep(text); }
};

// Hands the storage of a batch that is no longer needed (its record lists
// and text blocks) back to the thread that boxed it, for the batches that
// thread makes next (ScanBatch::for_item, boxed_for): a scan in its steady
// state allocates nothing per batch, and no thread frees what another one
// allocated, which would have them wait for each other's allocator locks.
// Any thread, without a lock. What a thread keeps is small and bounded;
// it drops what it has no room for itself, when it takes its boxes back.
void recycle_batch(ScanBatch&& batch);
// The same for a boxed batch (ScanMessage): only the box changes hands.
void recycle_batch(std::unique_ptr<ScanBatch> batch);
// The same for several boxed batches; `batches` is left empty.
void recycle_batches(std::vector<std::unique_ptr<ScanBatch>>& batches);
// Moves the batch into a box, one whose storage was taken by an earlier
// ScanBatch::for_item when there is one, so that a scan in its steady
// state allocates no boxes. Any thread; the box is that thread's.
std::unique_ptr<ScanBatch> box_batch(ScanBatch&& batch);
// Frees what the calling thread and threads that have ended keep. A scan
// calls it once its listings and its update thread have ended, so that
// the storage is not held between scans (a listing thread frees its own
// when it ends). Any thread.
void release_recycled_batches();

// The error other scanning code reports for a path whose name cannot be
// stored in a snapshot: "Snapshot names require valid Unicode: <path>".
Error invalid_unicode_name_error(std::string_view path);

}  // namespace qv
