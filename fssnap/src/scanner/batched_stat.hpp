#pragma once
// No-follow stats of a folder's entries, with many of them in flight at
// once while the disk is slow.
//
// On a cold cache nearly every stat waits on the disk, and a listing worker
// that stats its entries one by one has a single request in flight. Once a
// stat is seen to wait on the disk (it took long, and the thread read from
// the disk meanwhile), the rest of the directory block the
// listing is in is handed to an io_uring at once (statx), so the disk sees
// a whole folder's requests together; the listing then takes the results
// entry by entry, in directory order. While stats come back from the cache
// they are made one by one with fstatat: the ring passes every statx to a
// kernel worker thread, which costs more than a cached stat.
//
// While the ring is in use, every subfolder met in a block (on the folder's
// own device) also has its directory read ahead: the ring looks up a name
// that is not there inside it, which reads the folder's first blocks into
// the cache without anyone waiting for the answer (and leaves a negative
// entry in the kernel's name cache). By the time a worker lists that
// folder, the getdents64 that would have waited on the disk finds it
// cached. This, more than the batched stats, is what a cold scan gains.
//
// Without a usable ring (an old kernel, io_uring disabled, a seccomp
// filter) every stat is a plain fstatat: the listing is the same, only
// slower on a cold disk. A statx through the ring that fails is made again
// with fstatat, so errors and results are always fstatat's.
//
// One instance per listing thread (of_this_thread): the ring and the
// verdict on the disk carry over from folder to folder. Not thread-safe.

#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

class BatchedStat {
 public:
  enum class Mode {
    adaptive,     // the ring only while stats wait on the disk
    plain,        // fstatat only
    ring_always,  // the ring for every block, when it can be set up (tests)
  };

  explicit BatchedStat(Mode mode = Mode::adaptive);
  ~BatchedStat();
  BatchedStat(const BatchedStat&) = delete;
  BatchedStat& operator=(const BatchedStat&) = delete;

  // The calling thread's instance, made on first use.
  static BatchedStat& of_this_thread();

  void set_mode(Mode mode);
  Mode mode() const { return mode_; }

  // Forgets the results of the previous folder; call before each listing
  // with the path of the folder (its subfolders are read ahead by path).
  void start_folder(std::string_view folder_path);

  // No-follow stat of `entry` relative to `dirfd`: 0 with `st` filled, or
  // the errno of fstatat. `entry` lies in a getdents64 block that ends at
  // `block_end`; the entries after it in the block may be stated ahead,
  // and are expected to be asked for next, in block order, while the block
  // and `dirfd` stay as they are.
  int stat(int dirfd, const struct dirent64& entry, const char* block_end, struct stat& st);

  // Whether stats currently go through the ring, and whether a ring could
  // be set up on this thread at all (false until one was needed).
  bool ring_active() const { return ring_on_; }
  bool ring_available() const;

 private:
  class Ring;
  struct Slot;

  int plain_stat(int dirfd, const struct dirent64& entry, struct stat& st);
  // Stats `entry` and the entries after it in the block through the ring.
  // False when no ring can be had.
  bool stat_block(int dirfd, const struct dirent64& entry, const char* block_end);
  bool ensure_ring();
  // Whether this thread read from the disk since it last asked.
  bool read_from_disk();
  // Queues the read-ahead of subfolder `name`; nobody waits for it.
  void queue_read_ahead(const char* name);
  // Takes the completions in the ring: into the slots, or the read-aheads'.
  // Returns how many belonged to the slots.
  unsigned reap();

  Mode mode_;
  std::unique_ptr<Ring> ring_;
  bool ring_failed_ = false;
  bool ring_on_ = false;
  // Ring batches in a row that did not wait on the disk.
  int quick_batches_ = 0;
  long blocks_read_ = 0;
  std::unique_ptr<Slot[]> slots_;
  size_t slot_capacity_ = 0;
  size_t slot_count_ = 0;
  size_t cursor_ = 0;
  std::string folder_path_;
  std::string read_ahead_path_;
  unsigned read_aheads_in_flight_ = 0;
};

}  // namespace qv
