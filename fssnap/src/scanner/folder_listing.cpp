#include "fssnap/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "fssnap/scan_timing.hpp"
#include "fssnap/scan_worker.hpp"
#include "fsutils/error.hpp"
#include "fsutils/long_path.hpp"
#include "fsutils/task_log.hpp"
#include "fsutils/unicode.hpp"

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kInvalidNameText = "Snapshot names require valid Unicode";
// getdents64 fills this much per call; large enough that a folder of a few
// thousand entries is read in one or two system calls.
constexpr size_t kDirentBufferBytes = 64 * 1024;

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
  ~DirectoryReader() { ::close(fd_); }
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  int fd() const { return fd_; }

  // The next entry (its name is NUL-terminated inside the buffer, valid
  // until the next call); nullptr at the end or on a read error, which then
  // sits in error().
  const struct dirent64* next() {
    for (;;) {
      if (pos_ >= len_) {
        ssize_t n;
        do {
          n = ::getdents64(fd_, buf_, kDirentBufferBytes);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
          error_ = n < 0 ? errno : 0;
          return nullptr;
        }
        len_ = static_cast<size_t>(n);
        pos_ = 0;
      }
      auto* entry = reinterpret_cast<const struct dirent64*>(buf_ + pos_);
      pos_ += entry->d_reclen;
      const char* n = entry->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      return entry;
    }
  }

  int error() const { return error_; }

 private:
  int fd_;
  char* buf_;
  size_t pos_ = 0, len_ = 0;
  int error_ = 0;
};

class FolderListing {
 public:
  FolderListing(const FolderWorkItem& item, std::string_view root, const IgnoredPaths* ignored,
                const std::atomic<bool>& cancel, ScanTiming& timing, StreamContext& stream, Clock::time_point start)
      : item_(item), root_(root), ignored_(ignored), cancel_(cancel), timing_(timing), stream_(stream), start_(start) {}

  std::optional<ScanBatch> named_refresh();
  ScanBatch full_listing();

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

  // Examines one entry of the open folder and adds what it is to the batch.
  void list_entry(ScanBatch& batch, const struct dirent64& entry, std::string_view name, std::string_view shown,
                  bool replaced, std::optional<uint64_t> folder_device, int dirfd);
  // Sends the full batch as a partial chunk and continues in a fresh one.
  // False when the update thread is gone.
  bool send_partial(ScanBatch& batch);

  const FolderWorkItem& item_;
  std::string_view root_;
  std::string path_;  // an entry's joined path, reused
  const IgnoredPaths* ignored_;
  const std::atomic<bool>& cancel_;
  ScanTiming& timing_;
  StreamContext& stream_;
  Clock::time_point start_;
  Clock::duration blocked_{};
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
  batch.listing_ms = whole_ms(Clock::now() - start_);
  return batch;
}

void FolderListing::list_entry(ScanBatch& batch, const struct dirent64& entry, std::string_view name,
                              std::string_view shown, bool replaced, std::optional<uint64_t> folder_device,
                              int dirfd) {
  // Stat relative to the open folder; by path only when that fails.
  auto no_follow_stat = [&](struct stat& st) -> int {
    if (::fstatat(dirfd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    join_path(item_.path, name, path_);
    if (lstat_path(path_, st) == 0) return 0;
    return errno;
  };
  struct stat st;
  switch (entry.d_type) {
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
      return;  // special files leave nothing
    case DT_DIR:
    case DT_REG:
    case DT_LNK:
      if (int err = no_follow_stat(st)) {
        batch.push_failed(shown, fmt::format("Failed to get {}: {}", "metadata", os_text(err)),
                          entry.d_type == DT_REG, replaced);
        return;
      }
      break;
    default:
      // The file system does not report types: the stat tells.
      if (int err = no_follow_stat(st)) {
        batch.push_failed(shown, fmt::format("Failed to get {}: {}", "file type", os_text(err)), false, replaced);
        return;
      }
      break;
  }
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
  bool sent = stream_.batches.send(ScanMessage(std::move(chunk)));
  blocked_ += Clock::now() - t0;
  return sent;
}

ScanBatch FolderListing::full_listing() {
  ScanBatch batch = ScanBatch::for_item(item_);
  batch.full_listing = item_.full_listing || item_.refresh_names().has_value();

  int fd;
  {
    PhaseGuard phase = timing_.start_phase("open_directory");
    // A folder deeper than PATH_MAX is opened piece by piece.
    fd = open_path(item_.path, O_RDONLY | O_DIRECTORY);
  }
  if (fd < 0) {
    batch.listing_error = fmt::format("Failed to read directory: {}", os_text(errno));
    batch.listing_incomplete = true;
    batch.listing_ms = whole_ms(Clock::now() - start_);
    return batch;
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

  while (const struct dirent64* entry = dir.next()) {
    if (cancelled()) return ScanBatch::cancelled_for(item_);
    std::string_view name(entry->d_name);
    // A name a snapshot cannot store keeps its entry, under a display name;
    // the entry is still examined (and a folder listed) by the name the
    // disk gives it. The folder keeps the notice.
    const bool replaced = !is_storable_name(name);
    if (replaced) {
      batch.listing_error = std::string(kInvalidNameText);
      const std::string shown = displayable_name(name);
      list_entry(batch, *entry, name, shown, true, device, fd);
    } else {
      list_entry(batch, *entry, name, name, false, device, fd);
    }
    if (batch.record_count() >= kFolderChunkRecords && !send_partial(batch)) return ScanBatch::cancelled_for(item_);
  }
  if (dir.error() != 0) {
    // The rest of the folder cannot be read: retrying would meet the same
    // error again, so the listing ends here, marked incomplete.
    batch.listing_error = fmt::format("Failed to read entry: {}", os_text(dir.error()));
    batch.listing_incomplete = true;
  }
  Clock::duration elapsed = Clock::now() - start_ - blocked_;
  batch.listing_ms = whole_ms(elapsed);
  return batch;
}

}  // namespace

ScanBatch process_folder_batch(const FolderWorkItem& item, std::string_view root_path, const IgnoredPaths* ignored,
                               const std::atomic<bool>& cancel, ScanTiming& timing, StreamContext& stream) {
  PhaseGuard phase = timing.start_phase("process_folder_batch");
  Clock::time_point start = Clock::now();
  if (cancel.load(std::memory_order_relaxed)) return ScanBatch::cancelled_for(item);
  FolderListing listing(item, root_path, ignored, cancel, timing, stream, start);
  if (item.refresh_names()) {
    if (auto batch = listing.named_refresh()) return std::move(*batch);
  }
  return listing.full_listing();
}

}  // namespace qv
