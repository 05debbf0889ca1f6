#include "fssnap/scan_batch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "fsclassify/default_browse_archive.hpp"
#include "fssnap/ignored_paths.hpp"
#include "fsutils/bounded_channel.hpp"

namespace qv {
namespace {

uint32_t name_flags(std::string_view name, uint8_t hidden) {
  uint32_t flags = 0;
  if (!name.empty() && name.front() == '.') flags |= flag::HIDDEN_NAME;
  if (hidden & 1) flags |= flag::HIDDEN_INHERITED;
  return flags;
}

// st_blocks counts 512-byte units; from 2^55 blocks on the byte count no
// longer fits in 64 bits.
uint64_t allocated_bytes(blkcnt_t blocks) {
  if (blocks <= 0) return 0;
  auto b = static_cast<uint64_t>(blocks);
  if (b >= (uint64_t{1} << 55)) return std::numeric_limits<uint64_t>::max();
  return b * 512;
}

// Text blocks start small (most folders hold a few entries) and double up
// to this size; a longer text gets a block of its own size.
constexpr size_t kFirstTextBlock = 1024;
constexpr size_t kLargestTextBlock = 64 * 1024;

// Recycled batches waiting for a listing, and what one may bring along:
// a batch of a large folder gives back only part of its storage. The pool
// only has to bridge the time between the update thread dropping batches
// and the listings taking new ones; what it holds counts in the scan's
// peak memory, and most folders hold a few dozen entries.
constexpr size_t kRecycledBatches = 16;
constexpr size_t kRecycledRecords = 256;
constexpr size_t kRecycledTextBytes = 16 * 1024;
// Boxes whose storage was taken, for the next batches sent (ScanMessage):
// about as many as a scan has batches in flight.
constexpr size_t kSpareBoxes = 64;

// Batches travel in boxes (ScanMessage), and the boxes come back here:
// moving a box costs a pointer where moving a batch costs its 400 bytes,
// read on one thread and written on another.
struct RecyclePool {
  std::mutex mutex;
  std::vector<std::unique_ptr<ScanBatch>> batches;  // with storage to reuse
  std::vector<std::unique_ptr<ScanBatch>> spare;    // empty
};

// The box a listing thread emptied last, for the next batch it sends.
thread_local std::unique_ptr<ScanBatch> spare_box;

// Takes the pool's lock. Every listing and the update thread take it for
// each folder, and each hold is a few moves: a thread that finds it taken
// tries a while before it sleeps, which spares it a sleep and the holder a
// wake-up, two system calls that cost more than the hold itself.
std::unique_lock<std::mutex> lock_pool(RecyclePool& pool) {
  std::unique_lock lock(pool.mutex, std::defer_lock);
  channel_detail::lock_briefly(lock);
  return lock;
}

RecyclePool& recycle_pool() {
  static RecyclePool* pool = new RecyclePool;  // never destroyed: threads may outlive statics
  return *pool;
}

// Room for one more record. Most folders hold a few dozen entries; a list
// past what a recycled batch keeps belongs to a large folder, which then
// grows to the chunk limit in a few steps rather than by doubling.
template <class T>
void make_room(std::vector<T>& list) {
  if (list.size() < list.capacity()) return;
  const size_t have = list.capacity();
  const size_t want = have < 32 ? 32 : have < kRecycledRecords ? have * 2 : have * 4;
  list.reserve(std::max(have + 1, std::min(want, kFolderChunkRecords)));
}

// Empties a list for reuse; a very long one is given up instead.
template <class T>
void reuse_list(std::vector<T>& into, std::vector<T>& from) {
  if (from.capacity() > kRecycledRecords) return;
  from.clear();
  into = std::move(from);
}

// Empties a list in place, keeping its storage unless it is very long.
template <class T>
void empty_list(std::vector<T>& list) {
  if (list.capacity() > kRecycledRecords)
    std::vector<T>().swap(list);
  else
    list.clear();
}

// What a batch carries of the work item it answers.
void take_item_fields(ScanBatch& batch, const FolderWorkItem& item) {
  batch.epoch = item.epoch;
  batch.mutation_count = item.mutation_count;
  batch.node = item.node;
  batch.has_children = item.has_children;
  batch.hidden = item.hidden;
  batch.name_keys = item.name_keys;
  batch.ahead_ticket = item.ahead_ticket;
}

}  // namespace

void recycle_batch(ScanBatch&& batch) { recycle_batch(box_batch(std::move(batch))); }

void recycle_batch(std::unique_ptr<ScanBatch> batch) {
  if (!batch) return;
  RecyclePool& pool = recycle_pool();
  std::unique_lock lock = lock_pool(pool);
  if (pool.batches.size() >= kRecycledBatches) {
    lock.unlock();
    return;  // the box and its storage go here
  }
  if (pool.batches.capacity() == 0) pool.batches.reserve(kRecycledBatches);
  pool.batches.push_back(std::move(batch));
}

void recycle_batches(std::vector<std::unique_ptr<ScanBatch>>& batches) {
  {
    RecyclePool& pool = recycle_pool();
    std::unique_lock lock = lock_pool(pool);
    if (pool.batches.capacity() == 0) pool.batches.reserve(kRecycledBatches);
    for (std::unique_ptr<ScanBatch>& batch : batches)
      if (batch && pool.batches.size() < kRecycledBatches) pool.batches.push_back(std::move(batch));
  }
  // The boxes and storage the pool had no room for go here, outside its lock.
  batches.clear();
}

std::unique_ptr<ScanBatch> box_batch(ScanBatch&& batch) {
  std::unique_ptr<ScanBatch> box = std::move(spare_box);
  if (!box) {
    RecyclePool& pool = recycle_pool();
    std::unique_lock lock = lock_pool(pool);
    if (!pool.spare.empty()) {
      box = std::move(pool.spare.back());
      pool.spare.pop_back();
    }
  }
  if (!box) return std::make_unique<ScanBatch>(std::move(batch));
  *box = std::move(batch);
  return box;
}

void release_recycled_batches() {
  std::vector<std::unique_ptr<ScanBatch>> dropped, spare;
  {
    RecyclePool& pool = recycle_pool();
    std::unique_lock lock = lock_pool(pool);
    dropped.swap(pool.batches);
    spare.swap(pool.spare);
  }
  spare_box.reset();
}

void BatchText::reset() {
  // The largest block is kept: the next batch starts where this one ended
  // up instead of growing through the small ones again. A block made for
  // one long text is not worth keeping.
  size_t keep = blocks_.size();
  for (size_t i = 0; i < blocks_.size(); ++i)
    if (blocks_[i].size <= kLargestTextBlock && (keep == blocks_.size() || blocks_[i].size > blocks_[keep].size))
      keep = i;
  if (keep == blocks_.size()) {
    blocks_.clear();
  } else {
    if (keep != 0) std::swap(blocks_[0], blocks_[keep]);
    blocks_.resize(1);
  }
  held_ = blocks_.empty() ? 0 : blocks_.front().size;
  next_ = blocks_.empty() ? nullptr : blocks_.front().bytes.get();
  left_ = held_;
}

void BatchText::grow(size_t at_least) {
  size_t size = blocks_.empty() ? kFirstTextBlock : std::min(blocks_.back().size * 2, kLargestTextBlock);
  size = std::max(size, at_least);
  blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size});
  next_ = blocks_.back().bytes.get();
  left_ = size;
  held_ += size;
}

ScanBatch ScanBatch::for_item(const FolderWorkItem& item) {
  ScanBatch batch;
  std::unique_ptr<ScanBatch> used;
  {
    RecyclePool& pool = recycle_pool();
    std::unique_lock lock = lock_pool(pool);
    if (!pool.batches.empty()) {
      used = std::move(pool.batches.back());
      pool.batches.pop_back();
    }
  }
  // Only the storage is taken over.
  if (used) {
    reuse_list(batch.files, used->files);
    reuse_list(batch.folders, used->folders);
    reuse_list(batch.skipped_folders, used->skipped_folders);
    reuse_list(batch.entry_errors, used->entry_errors);
    used->text.reset();
    if (used->text.capacity() <= kRecycledTextBytes) batch.text = std::move(used->text);
    *used = ScanBatch();  // what else it held goes here, on the listing's thread
    // The emptied box carries this thread's next batch; a second one
    // waits for other threads.
    if (spare_box) {
      RecyclePool& pool = recycle_pool();
      std::unique_lock lock = lock_pool(pool);
      if (pool.spare.size() < kSpareBoxes) {
        if (pool.spare.capacity() == 0) pool.spare.reserve(kSpareBoxes);
        pool.spare.push_back(std::move(used));
      }
    } else {
      spare_box = std::move(used);
    }
  }
  take_item_fields(batch, item);
  return batch;
}

std::unique_ptr<ScanBatch> ScanBatch::boxed_for(const FolderWorkItem& item) {
  std::unique_ptr<ScanBatch> box;
  {
    RecyclePool& pool = recycle_pool();
    std::unique_lock lock = lock_pool(pool);
    if (!pool.batches.empty()) {
      box = std::move(pool.batches.back());
      pool.batches.pop_back();
    } else if (!spare_box && !pool.spare.empty()) {
      box = std::move(pool.spare.back());
      pool.spare.pop_back();
    }
  }
  if (!box) box = std::move(spare_box);
  if (!box) box = std::make_unique<ScanBatch>();
  // Every field as a new batch has it; only the storage stays. (A spare
  // box is empty already; emptying it again costs little.)
  ScanBatch& b = *box;
  b.folder_device.reset();
  b.listing_ms.reset();
  empty_list(b.files);
  empty_list(b.folders);
  empty_list(b.skipped_folders);
  empty_list(b.entry_errors);
  b.listing_error.reset();
  b.listing_incomplete = false;
  if (b.native_sources.capacity() != 0) b.native_sources = NativeSources();
  if (b.passthrough_names.capacity() != 0) b.passthrough_names = NameSet();
  b.refresh_names.reset();
  b.text.reset();
  if (b.text.capacity() > kRecycledTextBytes) b.text = BatchText();
  b.ahead_child_ticket = 0;
  b.ahead_child = 0;
  b.cancelled = false;
  b.full_listing = true;
  b.final_chunk = true;
  take_item_fields(b, item);
  return box;
}

ScanBatch ScanBatch::cancelled_for(const FolderWorkItem& item) {
  ScanBatch batch = for_item(item);
  batch.cancelled = true;
  return batch;
}

void ScanBatch::push_file(std::string_view name, const struct stat& st, bool replaced_name) {
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  const uint64_t allocated = allocated_bytes(st.st_blocks);
  uint32_t flags = name_flags(name, hidden);
  // A link's target text often lives inside the inode with no blocks of
  // its own; that does not make the link sparse.
  if (S_ISLNK(st.st_mode))
    flags |= flag::SYMLINK;
  else if (allocated < size)
    flags |= flag::SPARSE;
  std::optional<uint64_t> link_count, inode;
  if (st.st_nlink >= 2) {
    flags |= flag::HARDLINK;
    link_count = static_cast<uint64_t>(st.st_nlink);
    inode = static_cast<uint64_t>(st.st_ino);
  }
  if (default_browse_archive(name)) flags |= flag::EXPANDED_ARCHIVE;
  const uint64_t name_hash = name_keys.identity != 0 ? name_keys.hash(name) : 0;
  make_room(files);
  // Written once, field by field, rather than zeroed first and then filled.
  files.emplace_back(link_count, inode, RecordText(keep(name)), size, allocated,
                     st.st_ctime > 0 ? static_cast<int64_t>(st.st_ctime) : int64_t{0}, name_hash, flags,
                     replaced_name);
}

void ScanBatch::push_folder(std::string_view name, std::string_view full_path, std::string_view root_path,
                            const IgnoredPaths* ignored, bool replaced_name) {
  const uint32_t flags = flag::FOLDER | name_flags(name, hidden);
  if (ignored && !ignored->empty() && ignored->contains_folder(full_path, root_path)) {
    entry_errors.push_back({keep(name), std::string(kUserIgnored), false, flags, replaced_name});
    return;
  }
  const uint64_t hash = name_keys.identity != 0 ? name_keys.hash(name) : 0;
  make_room(folders);
  folders.push_back({keep(name), keep(full_path), flags, replaced_name, hash});
}

void ScanBatch::push_skipped_folder(std::string_view name, bool replaced_name) {
  skipped_folders.push_back(
      {keep(name), flag::FOLDER | name_flags(name, hidden), std::nullopt, SkipReason::CrossFilesystemMount, replaced_name});
}

void ScanBatch::push_unsupported(std::string_view name, bool replaced_name) {
  entry_errors.push_back({keep(name), fmt::format("Skipped: {}", "unsupported file type"), false,
                          flag::FOLDER | name_flags(name, hidden), replaced_name});
}

void ScanBatch::push_failed(std::string_view name, std::string text, bool is_file, bool replaced_name) {
  uint32_t flags = name_flags(name, hidden);
  if (!is_file) flags |= flag::FOLDER;
  if (is_file && default_browse_archive(name)) flags |= flag::EXPANDED_ARCHIVE;
  listing_error = text;
  entry_errors.push_back({keep(name), std::move(text), is_file, flags, replaced_name});
}

void ScanBatch::push_entry(ScannedEntry entry, std::string_view root_path, const IgnoredPaths* ignored,
                           bool replaced_name) {
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, scanned::File>) {
          push_file(e.name, e.st, replaced_name);
        } else if constexpr (std::is_same_v<E, scanned::Folder>) {
          push_folder(e.name, e.full_path, root_path, ignored, replaced_name);
        } else if constexpr (std::is_same_v<E, scanned::SkippedFolder>) {
          push_skipped_folder(e.name, replaced_name);
        } else if constexpr (std::is_same_v<E, scanned::Unsupported>) {
          push_unsupported(e.name, replaced_name);
        } else if constexpr (std::is_same_v<E, scanned::Failed>) {
          push_failed(e.name, std::move(e.text), e.is_file, replaced_name);
        }
        // scanned::Special leaves nothing.
      },
      std::move(entry));
}

Error invalid_unicode_name_error(std::string_view path) {
  return Error(fmt::format("{}: {}", "Snapshot names require valid Unicode", path));
}

}  // namespace qv
