#pragma once
// What the copy code reports while it copies or moves entries on disk, and
// the per-source context it carries (see copy_entry.hpp, transfer_batch.hpp).
//
// Events are delivered synchronously on the copying thread, in the order
// the work happens. The receiver may not call back into the copy code.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fsutils/error.hpp"

namespace qv {

// Stored nowhere; the numbers follow the order the kinds were named in.
enum class TransferEventKind : uint8_t {
  Tick = 0,          // an entry is about to be copied
  BytesCopied = 1,   // `bytes` of file data were written
  Copied = 2,        // a regular file or symbolic link is in place at `destination`
  FolderCopied = 3,  // a folder's entries were copied; `empty` when the source had none
  Removed = 4,       // a partial destination at `destination` was deleted again
  RolledBack = 5,    // `bytes` and `items` counted before must be taken back
};

struct TransferEvent {
  TransferEventKind kind = TransferEventKind::Tick;
  bool empty = false;
  std::string source;
  std::string destination;  // also the path of Removed
  uint64_t bytes = 0;
  uint64_t items = 0;

  static TransferEvent tick() { return {}; }
  static TransferEvent bytes_copied(uint64_t n) { return {TransferEventKind::BytesCopied, false, {}, {}, n, 0}; }
  static TransferEvent copied(std::string source, std::string destination) {
    return {TransferEventKind::Copied, false, std::move(source), std::move(destination), 0, 0};
  }
  static TransferEvent folder_copied(bool empty, std::string source, std::string destination) {
    return {TransferEventKind::FolderCopied, empty, std::move(source), std::move(destination), 0, 0};
  }
  static TransferEvent removed(std::string path) {
    return {TransferEventKind::Removed, false, {}, std::move(path), 0, 0};
  }
  static TransferEvent rolled_back(uint64_t bytes, uint64_t items) {
    return {TransferEventKind::RolledBack, false, {}, {}, bytes, items};
  }
};

using TransferEventReceiver = std::function<void(const TransferEvent&)>;

// One entry a copy put in place, as its source was when it was read: what a
// move across file systems may delete afterwards, and only while the source
// is still that entry.
struct CopiedSourceEntry {
  std::string path;
  bool folder = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  // The change time is left out: deleting one hard link of a file changes
  // the change time of its other names.
  int64_t mtime_sec = 0, mtime_nsec = 0;
};

// What copy_entry carries through one source of a batch. The counters and
// the record belong to the batch, which resets them before each source.
struct CopyContext {
  uint64_t bytes = 0;  // data bytes copied for the current source
  uint64_t items = 0;  // files and links copied for the current source
  TransferEventReceiver receiver;
  // Set by another thread to stop the copy at its next check; may be null.
  const std::atomic<bool>* stop = nullptr;
  // When set, every entry put in place is appended in the order it was
  // finished (a folder after everything below it).
  std::vector<CopiedSourceEntry>* record = nullptr;

  bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};

// The error a copy returns when it stopped at the stop flag: kind
// cancelled, text "operation interrupted". Callers tell a cancelled copy
// from a failed one by this kind only.
Error transfer_interrupted();
bool is_transfer_interrupted(const Error& error);

// A system error as file operations show it: the system's text followed by
// " (os error N)"; kind io (not_found for ENOENT), os_error() holds errno.
Error transfer_os_error(int errnum);

// Updates the context's counters as the event says (BytesCopied adds,
// Copied counts an item, RolledBack takes back), forwards the event to the
// receiver, and answers the interruption error for Tick and BytesCopied
// when the stop flag is set.
Status report_transfer_event(CopyContext& context, const TransferEvent& event);

}  // namespace qv
