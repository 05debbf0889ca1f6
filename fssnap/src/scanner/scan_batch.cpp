#include "fssnap/scan_batch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "fsclassify/default_browse_archive.hpp"
#include "fssnap/ignored_paths.hpp"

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

// What a box brings back of its storage: a batch of a large folder gives
// back only part of it. Most folders hold a few dozen entries.
constexpr size_t kRecycledRecords = 256;
constexpr size_t kRecycledTextBytes = 16 * 1024;
// Boxes a thread keeps for its next batches: about as many as it has in
// flight at once. What they hold counts in the scan's peak memory.
constexpr size_t kKeptBoxes = 8;

// Empties a list in place, keeping its storage unless it is very long.
template <class T>
void empty_list(std::vector<T>& list) {
  if (list.capacity() > kRecycledRecords)
    std::vector<T>().swap(list);
  else
    list.clear();
}

// Empties a batch in place as a new one is, but for its storage, of which
// it keeps what a recycled box may bring back.
void empty_batch(ScanBatch& b) {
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
  b.item_path.clear();
  b.ahead_child_ticket = 0;
  b.ahead_child = 0;
  b.cancelled = false;
  b.full_listing = true;
  b.final_chunk = true;
}

}  // namespace

// The boxes of one thread. Others only push boxes onto `returned`; the
// rest is the owner's alone. Never destroyed: a box may come back after
// its thread ended, and the home then waits for the next thread to adopt
// it, or for release_recycled_batches.
struct BatchHome {
  std::atomic<ScanBatch*> returned{nullptr};
  std::vector<std::unique_ptr<ScanBatch>> filled;  // emptied, with storage to reuse
  std::vector<std::unique_ptr<ScanBatch>> spare;   // emptied, storage taken by for_item

  // Takes back the boxes handed back since the last call, emptied; those
  // beyond what it keeps are freed here, by the thread that made them.
  void take_back() {
    if (returned.load(std::memory_order_relaxed) == nullptr) return;
    ScanBatch* next = returned.exchange(nullptr, std::memory_order_acquire);
    while (next) {
      std::unique_ptr<ScanBatch> box(next);
      next = std::exchange(box->owner.next, nullptr);
      if (filled.size() + spare.size() >= kKeptBoxes) continue;
      empty_batch(*box);
      if (filled.capacity() == 0) filled.reserve(kKeptBoxes);
      filled.push_back(std::move(box));
    }
  }
  void drop_kept() {
    take_back();
    std::vector<std::unique_ptr<ScanBatch>>().swap(filled);
    std::vector<std::unique_ptr<ScanBatch>>().swap(spare);
  }
  std::unique_ptr<ScanBatch> pop(std::vector<std::unique_ptr<ScanBatch>>& from) {
    if (from.empty()) return nullptr;
    std::unique_ptr<ScanBatch> box = std::move(from.back());
    from.pop_back();
    return box;
  }
  std::unique_ptr<ScanBatch> new_box() {
    auto box = std::make_unique<ScanBatch>();
    box->owner.home = this;
    return box;
  }
};

namespace {

// Homes whose threads have ended, for threads that start later.
struct IdleHomes {
  std::mutex mutex;
  std::vector<BatchHome*> homes;
};

IdleHomes& idle_homes() {
  static IdleHomes* idle = new IdleHomes;  // never destroyed: threads may outlive statics
  return *idle;
}

// The calling thread's home, adopted on first use and left idle, its
// boxes freed, when the thread ends.
class ThreadHome {
 public:
  ThreadHome() = default;
  ThreadHome(const ThreadHome&) = delete;
  ThreadHome& operator=(const ThreadHome&) = delete;
  ~ThreadHome() {
    if (!home_) return;
    home_->drop_kept();
    IdleHomes& idle = idle_homes();
    std::lock_guard lock(idle.mutex);
    idle.homes.push_back(home_);
  }
  BatchHome& get() {
    if (!home_) {
      IdleHomes& idle = idle_homes();
      std::lock_guard lock(idle.mutex);
      if (!idle.homes.empty()) {
        home_ = idle.homes.back();
        idle.homes.pop_back();
      } else {
        home_ = new BatchHome;
      }
    }
    return *home_;
  }
  BatchHome* adopted() const { return home_; }

 private:
  BatchHome* home_ = nullptr;
};

thread_local ThreadHome this_thread_home;

// Pushes the chain `first`..`last`, linked through owner.next, onto the
// home's returned boxes.
void hand_back(BatchHome& home, ScanBatch* first, ScanBatch* last) {
  ScanBatch* head = home.returned.load(std::memory_order_relaxed);
  do {
    last->owner.next = head;
  } while (!home.returned.compare_exchange_weak(head, first, std::memory_order_release, std::memory_order_relaxed));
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
  std::string().swap(batch->item_path);
  BatchHome* home = batch->owner.home;
  if (!home) return;  // a box made elsewhere is freed here
  ScanBatch* box = batch.release();
  hand_back(*home, box, box);
}

void recycle_batches(std::vector<std::unique_ptr<ScanBatch>>& batches) {
  // One chain per owner, handed back in one step: a cycle's batches come
  // from a few listing threads.
  struct Chain {
    BatchHome* home;
    ScanBatch* first;
    ScanBatch* last;
  };
  std::array<Chain, 8> chains;
  size_t used = 0;
  for (std::unique_ptr<ScanBatch>& batch : batches) {
    if (!batch) continue;
    std::string().swap(batch->item_path);  // on the thread that made the item
    if (!batch->owner.home) continue;
    BatchHome* home = batch->owner.home;
    size_t i = 0;
    while (i < used && chains[i].home != home) ++i;
    if (i == used) {
      if (used == chains.size()) {
        recycle_batch(std::move(batch));
        continue;
      }
      ScanBatch* box = batch.release();
      box->owner.next = nullptr;
      chains[used++] = Chain{home, box, box};
      continue;
    }
    ScanBatch* box = batch.release();
    box->owner.next = chains[i].first;
    chains[i].first = box;
  }
  for (size_t i = 0; i < used; ++i) hand_back(*chains[i].home, chains[i].first, chains[i].last);
  // What had no owner goes here.
  batches.clear();
}

std::unique_ptr<ScanBatch> box_batch(ScanBatch&& batch) {
  BatchHome& home = this_thread_home.get();
  home.take_back();
  std::unique_ptr<ScanBatch> box = home.pop(home.spare);
  if (!box) box = home.pop(home.filled);
  if (!box) box = home.new_box();
  *box = std::move(batch);
  return box;
}

void release_recycled_batches() {
  if (BatchHome* own = this_thread_home.adopted()) own->drop_kept();
  IdleHomes& idle = idle_homes();
  std::lock_guard lock(idle.mutex);
  for (BatchHome* home : idle.homes) home->drop_kept();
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
  BatchHome& home = this_thread_home.get();
  home.take_back();
  // Only the storage is taken over; the emptied box carries one of this
  // thread's next batches (box_batch).
  if (std::unique_ptr<ScanBatch> used = home.pop(home.filled)) {
    batch.files = std::move(used->files);
    batch.folders = std::move(used->folders);
    batch.skipped_folders = std::move(used->skipped_folders);
    batch.entry_errors = std::move(used->entry_errors);
    batch.text = std::move(used->text);
    if (home.filled.size() + home.spare.size() < kKeptBoxes) home.spare.push_back(std::move(used));
  }
  take_item_fields(batch, item);
  return batch;
}

std::unique_ptr<ScanBatch> ScanBatch::boxed_for(const FolderWorkItem& item) {
  BatchHome& home = this_thread_home.get();
  home.take_back();
  std::unique_ptr<ScanBatch> box = home.pop(home.filled);
  if (!box) box = home.pop(home.spare);
  if (!box) box = home.new_box();
  // Kept boxes were emptied when they came back.
  take_item_fields(*box, item);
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
