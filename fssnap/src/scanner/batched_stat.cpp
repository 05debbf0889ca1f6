#include "scanner/batched_stat.hpp"

#include <fcntl.h>
#include <liburing.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;

// Stats one listing thread keeps in flight.
constexpr unsigned kRingDepth = 32;
// Read-aheads of subfolders one listing thread keeps in flight at most;
// more are not made.
constexpr unsigned kMaxReadAheads = 64;
// Kernel worker threads the ring may use: every statx runs on one.
constexpr unsigned kRingWorkers = kRingDepth + kMaxReadAheads;
// Completions the ring holds: a batch's and every read-ahead's.
constexpr unsigned kCompletionEntries = 4 * (kRingDepth + kMaxReadAheads);
// Tags the completions of read-aheads.
constexpr uint64_t kReadAheadTag = ~uint64_t{0};
// Looked up inside a subfolder to read its directory ahead. Whether it is
// there does not matter: only the reading of the folder does.
constexpr std::string_view kReadAheadProbe = "\x01";
// A stat that takes this long may have waited on the disk (a cached one
// takes a microsecond or two), or the thread was not running.
constexpr Clock::duration kDiskWait = std::chrono::microseconds(100);
// What a cached statx costs through the ring's worker threads, per entry.
constexpr Clock::duration kRingCachedCost = std::chrono::microseconds(3);
// Ring batches in a row that did not wait on the disk before stats are
// made one by one again.
constexpr int kQuickBatchesToLeave = 32;

bool is_dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// The listing never stats FIFOs, devices and sockets it knows by their type.
bool listing_stats(const struct dirent64& e) {
  switch (e.d_type) {
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
      return false;
    default:
      return !is_dot_or_dotdot(e.d_name);
  }
}

void to_stat(const struct statx& sx, struct stat& st) {
  std::memset(&st, 0, sizeof st);
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_ino = sx.stx_ino;
  st.st_mode = sx.stx_mode;
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
  st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
  st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
}

}  // namespace

class BatchedStat::Ring {
 public:
  io_uring ring{};
  // Where the read-aheads' answers go; nobody reads them.
  struct statx scratch{};
};

struct BatchedStat::Slot {
  const struct dirent64* entry;
  int result;  // 0, or the negated errno of the statx
  struct statx sx;
};

BatchedStat::BatchedStat(Mode mode) : mode_(mode), ring_on_(mode == Mode::ring_always) {}

BatchedStat::~BatchedStat() {
  if (!ring_) return;
  // Read-aheads still in flight write into this object's scratch space.
  while (read_aheads_in_flight_ > 0) {
    io_uring_cqe* cqe;
    int rc = io_uring_wait_cqe(&ring_->ring, &cqe);
    if (rc == -EINTR) continue;
    if (rc < 0) {
      (void)ring_.release();
      return;
    }
    reap();
  }
  io_uring_queue_exit(&ring_->ring);
}

BatchedStat& BatchedStat::of_this_thread() {
  thread_local BatchedStat instance;
  return instance;
}

void BatchedStat::set_mode(Mode mode) {
  mode_ = mode;
  ring_on_ = mode == Mode::ring_always && !ring_failed_;
  quick_batches_ = 0;
}

void BatchedStat::start_folder(std::string_view folder_path) {
  slot_count_ = 0;
  cursor_ = 0;
  folder_path_.assign(folder_path);
}

bool BatchedStat::ring_available() const { return ring_ != nullptr; }

bool BatchedStat::ensure_ring() {
  if (ring_) return true;
  if (ring_failed_) return false;
  auto ring = std::make_unique<Ring>();
  io_uring_params params{};
  params.flags = IORING_SETUP_CQSIZE;
  params.cq_entries = kCompletionEntries;
  if (io_uring_queue_init_params(kRingDepth, &ring->ring, &params) != 0) {
    ring_failed_ = true;
    ring_on_ = false;
    return false;
  }
  // Unbounded by default: one kernel thread per request in flight.
  unsigned workers[2] = {0, kRingWorkers};
  (void)io_uring_register_iowq_max_workers(&ring->ring, workers);
  ring_ = std::move(ring);
  return true;
}

unsigned BatchedStat::reap() {
  io_uring_cqe* cqe;
  unsigned head, seen = 0, own = 0;
  io_uring_for_each_cqe(&ring_->ring, head, cqe) {
    ++seen;
    if (cqe->user_data == kReadAheadTag) {
      --read_aheads_in_flight_;
    } else {
      slots_[cqe->user_data].result = cqe->res;
      ++own;
    }
  }
  io_uring_cq_advance(&ring_->ring, seen);
  return own;
}

void BatchedStat::queue_read_ahead(const char* name) {
  if (read_aheads_in_flight_ >= kMaxReadAheads || folder_path_.empty()) return;
  io_uring_sqe* sqe = io_uring_get_sqe(&ring_->ring);
  if (!sqe) return;
  // By path: the listing's descriptor may be closed before the lookup runs.
  read_ahead_path_.assign(folder_path_);
  if (read_ahead_path_.back() != '/') read_ahead_path_.push_back('/');
  read_ahead_path_.append(name);
  read_ahead_path_.push_back('/');
  read_ahead_path_.append(kReadAheadProbe);
  io_uring_prep_statx(sqe, AT_FDCWD, read_ahead_path_.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &ring_->scratch);
  sqe->user_data = kReadAheadTag;
  ++read_aheads_in_flight_;
  // Submitted at once: the path is copied when the request is submitted.
  (void)io_uring_submit(&ring_->ring);
}

int BatchedStat::plain_stat(int dirfd, const struct dirent64& entry, struct stat& st) {
  if (mode_ != Mode::adaptive || ring_on_ || ring_failed_)
    return ::fstatat(dirfd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  Clock::time_point t0 = Clock::now();
  int err = ::fstatat(dirfd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  if (Clock::now() - t0 >= kDiskWait && read_from_disk()) {
    ring_on_ = true;
    quick_batches_ = 0;
  }
  return err;
}

bool BatchedStat::read_from_disk() {
  // The thread's block reads tell a wait on the disk from a thread that
  // was merely not running (on a busy machine that happens often).
  struct rusage usage;
  if (::getrusage(RUSAGE_THREAD, &usage) != 0) return true;
  const bool more = usage.ru_inblock > blocks_read_;
  blocks_read_ = usage.ru_inblock;
  return more;
}

bool BatchedStat::stat_block(int dirfd, const struct dirent64& first, const char* block_end) {
  if (!ensure_ring()) return false;
  slot_count_ = 0;
  cursor_ = 0;
  for (const char* p = reinterpret_cast<const char*>(&first); p < block_end;) {
    auto* e = reinterpret_cast<const struct dirent64*>(p);
    if (e->d_reclen == 0) break;
    p += e->d_reclen;
    if (e != &first && !listing_stats(*e)) continue;
    if (slot_count_ == slot_capacity_) {
      size_t capacity = slot_capacity_ ? 2 * slot_capacity_ : 256;
      auto grown = std::make_unique<Slot[]>(capacity);
      std::copy(slots_.get(), slots_.get() + slot_count_, grown.get());
      slots_ = std::move(grown);
      slot_capacity_ = capacity;
    }
    slots_[slot_count_++] = Slot{e, -EAGAIN, {}};
  }

  io_uring* ring = &ring_->ring;
  reap();
  Clock::time_point t0 = Clock::now();
  size_t next = 0, done = 0;
  unsigned in_flight = 0;
  while (done < slot_count_) {
    while (next < slot_count_ && in_flight < kRingDepth) {
      io_uring_sqe* sqe = io_uring_get_sqe(ring);
      if (!sqe) break;
      Slot& slot = slots_[next];
      // The kernel copies the name when the request is submitted.
      io_uring_prep_statx(sqe, dirfd, slot.entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &slot.sx);
      sqe->user_data = next;
      ++next;
      ++in_flight;
    }
    int rc = io_uring_submit_and_wait(ring, 1);
    if (rc < 0 && rc != -EINTR && rc != -EAGAIN && rc != -EBUSY) {
      // The ring cannot be trusted any more, and requests may still be in
      // flight into the slots: both are left as they are, never reused.
      (void)ring_.release();
      (void)slots_.release();
      slot_capacity_ = slot_count_ = cursor_ = 0;
      ring_failed_ = true;
      ring_on_ = false;
      return false;
    }
    unsigned own = reap();
    in_flight -= own;
    done += own;
  }

  // A kernel without statx on the ring answers every request with EINVAL.
  if (slots_[0].result == -EINVAL) {
    ring_failed_ = true;
    ring_on_ = false;
    return true;
  }
  // Only subfolders on the folder's own device are read ahead: walking into
  // a mount point, an automounted one above all, would mount it.
  struct stat folder_st;
  if (::fstat(dirfd, &folder_st) == 0) {
    for (size_t i = 0; i < slot_count_; ++i) {
      const struct statx& sx = slots_[i].sx;
      if (slots_[i].result == 0 && S_ISDIR(sx.stx_mode) &&
          makedev(sx.stx_dev_major, sx.stx_dev_minor) == folder_st.st_dev)
        queue_read_ahead(slots_[i].entry->d_name);
    }
  }
  if (mode_ == Mode::adaptive) {
    if (Clock::now() - t0 >= kDiskWait + kRingCachedCost * static_cast<long>(slot_count_))
      quick_batches_ = 0;
    else if (++quick_batches_ >= kQuickBatchesToLeave)
      ring_on_ = false;
  }
  return true;
}

int BatchedStat::stat(int dirfd, const struct dirent64& entry, const char* block_end, struct stat& st) {
  if (cursor_ >= slot_count_ || slots_[cursor_].entry != &entry) {
    slot_count_ = cursor_ = 0;
    const bool ring = mode_ == Mode::ring_always || (mode_ == Mode::adaptive && ring_on_);
    if (!ring || ring_failed_ || !stat_block(dirfd, entry, block_end)) return plain_stat(dirfd, entry, st);
  }
  const Slot& slot = slots_[cursor_++];
  if (slot.result != 0) return ::fstatat(dirfd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  to_stat(slot.sx, st);
  return 0;
}

}  // namespace qv
