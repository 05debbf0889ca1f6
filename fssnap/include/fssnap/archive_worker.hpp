#pragma once
// The archive worker: the producer side of an archive scan. On a thread of
// its own it reads the archive's entry list, decides for every entry
// whether its path is acceptable, which paths are folders and how entries
// of equal name are told apart, and sends the results in batches of
// kArchiveBatchMembers members to the archive update thread. It never
// touches a snapshot.

#include <atomic>
#include <optional>
#include <string>

#include "fssnap/archive_batch.hpp"
#include "fsutils/bounded_channel.hpp"
#include "fsutils/error.hpp"
#include "fsutils/task_log.hpp"

namespace qv {

class ScanTiming;

struct ArchiveWorkerContext {
  std::string archive_path;
  std::optional<std::string> password;
  const std::atomic<bool>* cancel = nullptr;  // must be set
  ScanTiming* timing = nullptr;               // must be set; phase "archive_entry"
  Sender<ArchiveBatch> batches;
  TaskLogSinkPtr log_sink;  // of the thread that started the scan
};

// Installs the log sink, then: reads every entry into memory (the cancel
// flag tested before each), builds the set of folder paths, and sends one
// record per accepted entry and one InvalidArchiveEntry per refused one.
// Closes the sender when it returns. Errors: the reader's open error;
// "Failed to read archive entry metadata" with the reader's error as cause
// (nothing sent); "Scan cancelled" (kind cancelled; batches already sent
// stay sent); "Archive batch receiver disconnected".
Status archive_worker(ArchiveWorkerContext context);

}  // namespace qv
