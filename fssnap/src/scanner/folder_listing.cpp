#include "fssnap/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "fssnap/mount_point_folders.hpp"
#include "fssnap/scan_timing.hpp"
#include "fssnap/scan_worker.hpp"
#include "fsutils/descriptor_table.hpp"
#include "fsutils/error.hpp"
#include "fsutils/long_path.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kInvalidNameText = invalid_name_notice;
// getdents64 fills this much per call; large enough that a folder of a few
// thousand entries is read in one or two system calls.
constexpr size_t kDirentBufferBytes = 64 * 1024;
// The longest entry getdents64 can give: a block with at least this much
// room left ended because nothing more was to come.
constexpr size_t kLargestDirent = (offsetof(struct dirent64, d_name) + 256 + 7) & ~size_t{7};
// Where ext2/3/4 put a directory read to its end, as the offset of the
// last entry given: every directory of one block, and every indexed one,
// is read in hash order, and the end is the largest 64-bit offset, which
// no entry's hash position takes.
constexpr int64_t kHashOrderEnd = std::numeric_limits<int64_t>::max();

// Whether directories of the file system of `fd`, on `device`, end at
// kHashOrderEnd: asked once per device and thread.
bool ends_in_hash_order(int fd, uint64_t device) {
  thread_local std::optional<std::pair<uint64_t, bool>> known;
  if (known && known->first == device) return known->second;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  known.emplace(device, fs.f_type == EXT4_SUPER_MAGIC);
  return known->second;
}

std::string os_text(int errnum) { return Error::os(errnum).display(); }

void join_path(std::string_view folder, std::string_view name, std::string& path) {
  path.assign(folder);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  join_path(folder, name, path);
  return path;
}

uint64_t whole_ms(Clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

// Closes the descriptor of a folder this thread is done with (see
// DeferredCloses).
void close_folder(int fd);

// Reads a directory's entries in blocks through getdents64, skipping "."
// and "..". Owns the descriptor. The buffer is the thread's own, so that a
// worker listing millions of folders allocates it once.
class DirectoryReader {
 public:
  explicit DirectoryReader(int fd) : fd_(fd) {
    thread_local std::unique_ptr<char[]> buffer;
    if (!buffer) buffer = std::make_unique<char[]>(kDirentBufferBytes);
    buf_ = buffer.get();
  }
  ~DirectoryReader() {
    if (fd_ >= 0) close_folder(fd_);
  }
  // Gives up the descriptor to the caller.
  int release() { return std::exchange(fd_, -1); }
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  int fd() const { return fd_; }

  // The file system marks the end of the directory by kHashOrderEnd as the
  // offset of the last entry given.
  void expect_hash_order_end() { hash_order_end_ = true; }

  // Reads the next block of entries, replacing the last; false at the end
  // or on a read error, which then sits in error().
  bool fill() {
    // A block that left room and whose last entry bears the end mark was
    // the last: asking again would only be told so, a system call per
    // folder when most folders fit in one block.
    if (hash_order_end_ && last_offset_ == kHashOrderEnd && len_ + kLargestDirent <= kDirentBufferBytes) {
      error_ = 0;
      return false;
    }
    ssize_t n;
    do {
      n = ::getdents64(fd_, buf_, kDirentBufferBytes);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      error_ = n < 0 ? errno : 0;
      return false;
    }
    len_ = static_cast<size_t>(n);
    pos_ = 0;
    return true;
  }

  // The next entry of the block read last (its name is NUL-terminated
  // inside the buffer, valid until the next fill()); nullptr once the
  // block is used up.
  const struct dirent64* next_buffered() {
    while (pos_ < len_) {
      auto* entry = reinterpret_cast<const struct dirent64*>(buf_ + pos_);
      pos_ += entry->d_reclen;
      last_offset_ = entry->d_off;
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      return entry;
    }
    return nullptr;
  }

  int error() const { return error_; }

 private:
  int fd_;
  char* buf_;
  size_t pos_ = 0, len_ = 0;
  int error_ = 0;
  bool hash_order_end_ = false;
  int64_t last_offset_ = 0;  // of the last entry taken from the block
};

// Whether `path` lies below the folder `folder` (no trailing separator).
bool is_below(std::string_view path, std::string_view folder) {
  return folder.size() < path.size() && path[folder.size()] == '/' && path.starts_with(folder);
}

// A folder path as kept below: without trailing separators, "/" as it is.
std::string_view trimmed_folder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// The scan root and the last folders with subfolders that this thread
// listed, kept open so that a later folder below one of them is opened
// relative to the nearest: the kernel then walks the rest of its path
// instead of every component from "/", most of an opening's cost. The
// root serves every folder that none of the others does.
class OpenFolders {
 public:
  OpenFolders() = default;
  OpenFolders(const OpenFolders&) = delete;
  OpenFolders& operator=(const OpenFolders&) = delete;
  ~OpenFolders() { release(); }

  // Opens the folder `path` for reading, below `root`: relative to the
  // nearest kept ancestor, and by its path when there is none or that
  // fails (the ancestor was removed or replaced meanwhile).
  int open(const std::string& path, std::string_view root) {
    root = trimmed_folder(root);
    if (root_.path != root || root_.fd < 0) {
      forget(root_);
      root_.path.assign(root);
      root_.fd = open_path(root_.path, O_PATH | O_DIRECTORY);
    }
    Slot* nearest = root_.fd >= 0 && is_below(path, root_.path) ? &root_ : nullptr;
    for (Slot& slot : slots_)
      if (slot.fd >= 0 && (!nearest || slot.path.size() > nearest->path.size()) && is_below(path, slot.path))
        nearest = &slot;
    if (nearest) {
      nearest->used = ++uses_;
      size_t rest = nearest->path.size();
      while (rest < path.size() && path[rest] == '/') ++rest;
      if (path.size() - rest < PATH_MAX)
        if (const int fd = open_at(nearest->fd, path.c_str() + rest, O_RDONLY | O_DIRECTORY); fd >= 0) return fd;
    }
    return open_path(path, O_RDONLY | O_DIRECTORY);
  }

  // Takes `fd`, open on the listed folder `path`, in place of the kept
  // folder used least lately, which is closed.
  void keep(std::string_view path, int fd) {
    Slot* victim = &slots_.front();
    for (Slot& slot : slots_) {
      if (slot.fd < 0) {
        victim = &slot;
        break;
      }
      if (slot.used < victim->used) victim = &slot;
    }
    // The slot's path keeps its storage: one allocation fewer per folder
    // with subfolders.
    if (victim->fd >= 0) closing_.close(victim->fd);
    victim->path.assign(trimmed_folder(path));
    victim->fd = fd;
    victim->used = ++uses_;
  }

  void release() {
    for (Slot& slot : slots_) forget(slot);
    forget(root_);
    closing_.flush();
  }

  // Closes `fd`, a folder the thread is done with.
  void close(int fd) { closing_.close(fd); }

 private:
  // Enough to catch most folders that follow one of this thread's on the
  // work queue; each costs an open descriptor, no memory to speak of.
  static constexpr size_t kKept = 16;
  struct Slot {
    std::string path;
    int fd = -1;
    uint64_t used = 0;
  };
  void forget(Slot& slot) {
    if (slot.fd >= 0) closing_.close(slot.fd);
    slot.fd = -1;
    std::string().swap(slot.path);
  }

  std::array<Slot, kKept> slots_;
  Slot root_;
  uint64_t uses_ = 0;
  // Folders this thread is done with, closed together: in a table of its
  // own the numbers it frees are the ones it takes next, so runs are long.
  DeferredCloses closing_;  // destroyed after release() has used it
};

OpenFolders& open_folders() {
  thread_local OpenFolders folders;
  return folders;
}

void close_folder(int fd) { open_folders().close(fd); }

class FolderListing {
 public:
  FolderListing(const FolderWorkItem& item, std::string_view root, const IgnoredPaths* ignored,
                const MountPointFolders* mounts, const std::atomic<bool>& cancel, ScanTiming& timing,
                StreamContext& stream, Clock::time_point start)
      : item_(item),
        root_(root),
        ignored_(ignored),
        mounts_(mounts),
        cancel_(cancel),
        timing_(timing),
        stream_(stream),
        start_(start) {}

  std::optional<ScanBatch> named_refresh();
  // Opening the folder counts from `opening`, a clock reading taken just
  // before.
  std::unique_ptr<ScanBatch> full_listing(Clock::time_point opening);
  // When the listing ended, if it did (the clock is read once for the
  // folder's own time and its phase).
  std::optional<Clock::time_point> finished() const { return finished_; }

 private:
  bool cancelled() const { return cancel_.load(std::memory_order_relaxed); }

  // A subfolder on another device than the listed folder is a mount point:
  // recorded, never descended into. Without a known device nothing is.
  // `name` is the disk's, `shown` the name the record gets.
  void push_directory(ScanBatch& batch, std::string_view name, std::string_view shown, bool replaced,
                      const struct stat& st, std::optional<uint64_t> folder_device) {
    if (folder_device && static_cast<uint64_t>(st.st_dev) != *folder_device) {
      batch.push_skipped_folder(shown, replaced);
      return;
    }
    join_path(item_.path, name, path_);
    batch.push_folder(shown, path_, root_, ignored_, replaced);
  }

  // One entry of the open folder, stat'ed: first the system calls for a
  // run of entries, then their records. Built back to back, the records
  // find the code and data they need still in the processor's caches,
  // which each system call in between would have pushed out.
  struct Examined {
    const struct dirent64* entry;
    int error;  // of the stat; st is unset when not 0
    struct stat st;
  };
  static constexpr size_t kExaminedRun = 32;

  // Stats one entry into `out`; false for a special file, which leaves
  // nothing and is not stat'ed when its type is known. A subfolder of a
  // folder that holds no mount point is not stat'ed either unless
  // `stat_folders`: it is on the folder's `device`.
  bool examine(const struct dirent64& entry, int dirfd, bool stat_folders, std::optional<uint64_t> device,
               Examined& out);
  // Adds what an examined entry is to the batch.
  void add_entry(ScanBatch& batch, const Examined& examined, std::string_view name, std::string_view shown,
                 bool replaced, std::optional<uint64_t> folder_device);
  // Sends the full batch as a partial chunk and continues in a fresh one.
  // False when the update thread is gone.
  bool send_partial(ScanBatch& batch);

  const FolderWorkItem& item_;
  std::string_view root_;
  std::string path_;  // an entry's joined path, reused
  const IgnoredPaths* ignored_;
  const MountPointFolders* mounts_;  // null: every subfolder is stat'ed
  const std::atomic<bool>& cancel_;
  ScanTiming& timing_;
  StreamContext& stream_;
  Clock::time_point start_;
  std::optional<Clock::time_point> finished_;
  Clock::duration blocked_{};
  bool has_subfolders_ = false;  // in partial chunks already sent
};

std::optional<ScanBatch> FolderListing::named_refresh() {
  struct stat folder_st;
  if (lstat_path(item_.path, folder_st) != 0 || !S_ISDIR(folder_st.st_mode)) return std::nullopt;
  std::optional<uint64_t> device =
      item_.folder_device ? item_.folder_device : std::optional<uint64_t>(static_cast<uint64_t>(folder_st.st_dev));
  ScanBatch batch = ScanBatch::for_item(item_);
  batch.folder_device = device;
  for (const std::string& name : *item_.refresh_names()) {
    if (cancelled()) return ScanBatch::cancelled_for(item_);
    if (!unicode::is_valid_utf8(name) || unicode::to_lower(name) != name) return std::nullopt;
    std::string path = join_path(item_.path, name);
    struct stat st;
    if (lstat_path(path, st) != 0) {
      if (errno == ENOENT) continue;
      return std::nullopt;
    }
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      batch.push_file(name, st);
    } else if (S_ISDIR(st.st_mode)) {
      push_directory(batch, name, name, false, st, device);
    } else {
      return std::nullopt;
    }
  }
  // Only the named entries were examined: this listing cannot confirm that
  // the folder is covered, and known subfolders named to pass through
  // need no new listing.
  batch.full_listing = false;
  batch.passthrough_names = item_.passthrough_names();
  batch.refresh_names = item_.refresh_names();
  finished_ = Clock::now();
  batch.listing_ms = whole_ms(*finished_ - start_);
  return batch;
}

bool FolderListing::examine(const struct dirent64& entry, int dirfd, bool stat_folders,
                            std::optional<uint64_t> device, Examined& out) {
  switch (entry.d_type) {
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
      return false;  // special files leave nothing
    default:
      break;
  }
  out.entry = &entry;
  out.error = 0;
  // A subfolder's stat would only tell its device, and no mount point can
  // lie in this folder: it is a folder on the folder's own device.
  if (!stat_folders && entry.d_type == DT_DIR) {
    out.st = {};
    out.st.st_mode = S_IFDIR;
    if (device) out.st.st_dev = static_cast<dev_t>(*device);
    return true;
  }
  // Stat relative to the open folder; by path only when that fails.
  if (::fstatat(dirfd, entry.d_name, &out.st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  join_path(item_.path, entry.d_name, path_);
  if (lstat_path(path_, out.st) != 0) out.error = errno;
  return true;
}

void FolderListing::add_entry(ScanBatch& batch, const Examined& examined, std::string_view name,
                              std::string_view shown, bool replaced, std::optional<uint64_t> folder_device) {
  const struct dirent64& entry = *examined.entry;
  if (int err = examined.error) {
    switch (entry.d_type) {
      case DT_DIR:
      case DT_REG:
      case DT_LNK:
        batch.push_failed(shown, fmt::format("Failed to get {}: {}", "metadata", os_text(err)),
                          entry.d_type == DT_REG, replaced);
        return;
      default:
        // The file system does not report types: the stat was to tell.
        batch.push_failed(shown, fmt::format("Failed to get {}: {}", "file type", os_text(err)), false, replaced);
        return;
    }
  }
  const struct stat& st = examined.st;
  switch (st.st_mode & S_IFMT) {
    case S_IFIFO:
    case S_IFCHR:
    case S_IFBLK:
    case S_IFSOCK:
      return;
    case S_IFREG:
    case S_IFLNK:
      batch.push_file(shown, st, replaced);
      return;
    case S_IFDIR:
      push_directory(batch, name, shown, replaced, st, folder_device);
      return;
    default:
      emit_task_log(task_log_level::warning, std::nullopt, "Skipped: {} (unsupported file type)",
                    join_path(item_.path, name));
      batch.push_unsupported(shown, replaced);
      return;
  }
}

bool FolderListing::send_partial(ScanBatch& batch) {
  ScanBatch next = ScanBatch::for_item(item_);
  next.full_listing = batch.full_listing;
  next.folder_device = batch.folder_device;
  next.listing_error = batch.listing_error;
  next.listing_incomplete = batch.listing_incomplete;
  batch.final_chunk = false;
  ScanBatch chunk = std::exchange(batch, std::move(next));

  PhaseGuard phase = timing_.start_phase("stream_backpressure");
  Clock::time_point t0 = Clock::now();
  attach_native_sources(chunk, stream_.folder_path, stream_.content_names);
  stream_.sent_entries += chunk.record_count();
  stream_.sent_entry_errors += chunk.entry_errors.size();
  if (!chunk.folders.empty()) has_subfolders_ = true;
  bool sent = stream_.batches.send(ScanMessage(std::move(chunk)));
  blocked_ += Clock::now() - t0;
  return sent;
}

std::unique_ptr<ScanBatch> FolderListing::full_listing(Clock::time_point opening) {
  int fd;
  {
    PhaseGuard phase = timing_.start_phase("open_directory", opening);
    // A folder deeper than PATH_MAX is opened piece by piece.
    fd = open_folders().open(item_.path, root_);
  }
  std::unique_ptr<ScanBatch> box = ScanBatch::boxed_for(item_);
  ScanBatch& batch = *box;
  auto cancelled_batch = [&] {
    batch = ScanBatch::cancelled_for(item_);
    return std::move(box);
  };
  batch.full_listing = item_.full_listing || item_.refresh_names().has_value();
  if (fd < 0) {
    batch.listing_error = fmt::format("Failed to read directory: {}", os_text(errno));
    batch.listing_incomplete = true;
    finished_ = Clock::now();
    batch.listing_ms = whole_ms(*finished_ - start_);
    return box;
  }
  DirectoryReader dir(fd);
  // The device of the folder actually opened: for a root given as a link
  // to a folder, the link's own device would make every subfolder of the
  // target look like a mount point.
  std::optional<uint64_t> device = item_.folder_device;
  if (!device) {
    struct stat folder_st;
    if (::fstat(fd, &folder_st) == 0) device = static_cast<uint64_t>(folder_st.st_dev);
  }
  // Every subfolder this listing reports is on that device (another one
  // makes it a skipped mount): handed on, it spares each of them this stat.
  batch.folder_device = device;
  if (device && ends_in_hash_order(fd, *device)) dir.expect_hash_order_end();

  const bool stat_folders = !mounts_ || mounts_->may_hold_mount_point(item_.path);
  std::array<Examined, kExaminedRun> run;
  while (dir.fill()) {
    for (;;) {
      size_t count = 0;
      while (count < run.size()) {
        const struct dirent64* entry = dir.next_buffered();
        if (!entry) break;
        if (cancelled()) return cancelled_batch();
        if (examine(*entry, fd, stat_folders, device, run[count])) ++count;
      }
      if (count == 0) break;
      for (const Examined& examined : std::span(run.data(), count)) {
        // Also here: a partial chunk's send may have waited for long.
        if (cancelled()) return cancelled_batch();
        std::string_view name(examined.entry->d_name);
        // A name a snapshot cannot store keeps its entry, under a display
        // name; the entry is still examined (and a folder listed) by the
        // name the disk gives it. The folder keeps the notice.
        const bool replaced = !is_storable_name(name);
        if (replaced) {
          batch.listing_error = std::string(kInvalidNameText);
          const std::string shown = displayable_name(name);
          add_entry(batch, examined, name, shown, true, device);
        } else {
          add_entry(batch, examined, name, name, false, device);
        }
        if (batch.record_count() >= kFolderChunkRecords && !send_partial(batch)) return cancelled_batch();
      }
    }
  }
  if (dir.error() != 0) {
    // The rest of the folder cannot be read: retrying would meet the same
    // error again, so the listing ends here, marked incomplete.
    batch.listing_error = fmt::format("Failed to read entry: {}", os_text(dir.error()));
    batch.listing_incomplete = true;
  }
  // Only a folder with subfolders can be the ancestor of a later item.
  if (has_subfolders_ || !batch.folders.empty()) open_folders().keep(item_.path, dir.release());
  finished_ = Clock::now();
  batch.listing_ms = whole_ms(*finished_ - start_ - blocked_);
  return box;
}

}  // namespace

void release_open_folders() { open_folders().release(); }

std::unique_ptr<ScanBatch> list_folder_boxed(const FolderWorkItem& item, std::string_view root_path,
                                             const IgnoredPaths* ignored, const MountPointFolders* mounts,
                                             const std::atomic<bool>& cancel, ScanTiming& timing,
                                             StreamContext& stream) {
  PhaseGuard phase = timing.start_phase("process_folder_batch");
  // The clock is read three times per folder: this reading also starts the
  // listing's own time and the opening of the folder, and the listing's end
  // also ends this phase.
  const Clock::time_point start = phase.opened();
  if (cancel.load(std::memory_order_relaxed)) return box_batch(ScanBatch::cancelled_for(item));
  FolderListing listing(item, root_path, ignored, mounts, cancel, timing, stream, start);
  std::unique_ptr<ScanBatch> box;
  if (item.refresh_names()) {
    if (std::optional<ScanBatch> refreshed = listing.named_refresh())
      box = box_batch(std::move(*refreshed));
    else  // a named refresh that falls back has taken time before the opening
      box = listing.full_listing(Clock::now());
  } else {
    box = listing.full_listing(start);
  }
  if (listing.finished()) phase.finish(*listing.finished());
  return box;
}

ScanBatch process_folder_batch(const FolderWorkItem& item, std::string_view root_path, const IgnoredPaths* ignored,
                               const MountPointFolders* mounts, const std::atomic<bool>& cancel, ScanTiming& timing,
                               StreamContext& stream) {
  return std::move(*list_folder_boxed(item, root_path, ignored, mounts, cancel, timing, stream));
}

}  // namespace qv
