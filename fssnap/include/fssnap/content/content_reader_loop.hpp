#pragma once
// The reader lanes of a content pass. Each lane runs the reader loop on its
// own thread with its own ContentReader: it takes a few tickets at a time
// from the shared pipeline (up to 16, fewer once their files add up to
// 1 MiB), and for each waits for the filesystem gate when the pass has one
// and reads the file; then it hands the outcomes back together. Pausing
// interrupts the current read and the rest of the batch (the items are
// handed out again after the resume, in their order); cancelling ends
// every lane. Failures are issue lines "{full path}: {error}" on the task
// log of the thread that built the context.
//
// The context is shared by all lanes of a pass and outlives them. Lock
// order: the pipeline mutex is never held together with the job state's,
// the status slots' or a snapshot's lock; no lock is held while reading.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fssnap/content/content_job_state.hpp"
#include "fssnap/content/content_pipeline.hpp"
#include "fssnap/content/task_control.hpp"
#include "fsutils/error.hpp"
#include "fsutils/task_log.hpp"

namespace qv {

// Access to the application's registry of disk jobs, so that a content read
// never runs beside a job that writes at or above the file. Called from
// reader threads.
class ContentReadGate {
 public:
  // One registered disk job; its registration ends when it is destroyed.
  struct Job {
    virtual ~Job() = default;
  };
  virtual ~ContentReadGate() = default;
  // Registers one read access to `path` (for an archive member, the archive file).
  virtual std::unique_ptr<Job> register_read(const std::string& path) = 0;
  // One attempt: true granted, false refused for now; an error is shown unchanged.
  virtual Result<bool> try_acquire(Job& job) = 0;
  // Attempts until granted (true), until `cancel` is found set (false) or an error.
  virtual Result<bool> wait(Job& job, const std::atomic<bool>& cancel) = 0;
};

// A pass's snapshot as the lanes see it.
struct ContentReaderTarget {
  SnapshotHandle snapshot;
  uint16_t slot = 0;   // the snapshot's slot among the open snapshots
  uint64_t epoch = 0;  // as planned
};

struct ContentReaderContext {
  explicit ContentReaderContext(ContentPipeline pipeline) : pipeline(std::move(pipeline)) {}

  std::shared_ptr<TaskControl> control = std::make_shared<TaskControl>();
  ContentReadGate* gate = nullptr;              // none: reads wait for nothing
  std::shared_ptr<ContentJobState> job_state;  // none: nothing shared with views
  std::vector<ContentReaderTarget> targets;     // one per pipeline target
  TaskLogSinkPtr log_sink;                      // installed by every lane
  uint64_t split_threshold = ContentReader::kDefaultSplitThreshold;  // for the lanes' own readers
  // The lanes reading the pass. While the lanes' queues hold work for every
  // other lane, a large file is read by its lane alone: the pool's threads
  // would only compete with the lanes for the cores.
  size_t lanes = 1;
  std::shared_ptr<ArchiveSecrets> archive_secrets;  // for the lanes' own readers; none: an empty store each

  // The task card's status ("task-waiting-filesystem", "task-content-sampling",
  // "task-content-full" or none) and progress (done, total, full
  // observations, with the statistics); called from reader threads.
  std::function<void(std::optional<std::string>)> publish_status;
  std::function<void(uint64_t done, uint64_t total, const ContentPipelineStats&)> publish_progress;
  // Asks the interface to repaint after the delay; each lane asks at most
  // once per 100 ms, when a read starts. Called from reader threads.
  std::function<void(std::chrono::milliseconds)> request_repaint;

  std::mutex pipeline_mutex;
  std::condition_variable pipeline_wake;
  ContentPipeline pipeline;  // under pipeline_mutex

  std::mutex status_mutex;
  std::vector<std::optional<std::string>> status_slots;  // one per lane
  std::atomic<bool> gate_failed{false};
};

// The archive member of a member ticket, through the reader's archive
// cursor (archive_cursor.hpp): its container is the ticket's recorded
// source, else the archive file as it is now; a member decoded whole, so
// the result holds its full evidence. Needs ticket.member.
ContentResult<AcquiredEvidence> acquire_member_ticket(ContentReader& reader, const ContentReadTicket& ticket,
                                                      const std::atomic<bool>& attention, std::atomic<uint64_t>& bytes);

// The reader loop of one lane; returns when the pass is cancelled, finished
// or the gate failed. `per_item` runs after each handled answer. Only lane
// 0 reads archive members (it may keep an archive open between them). A
// lane's status is published when it changes (not per file) and cleared
// after each batch.
void run_content_reader(ContentReaderContext& context, size_t lane, ContentReader& reader,
                        const std::function<void()>& per_item);

// A further lane: its own ContentReader (with the context's split
// threshold and archive secrets), no per-item callback.
void run_reader_lane(ContentReaderContext& context, size_t lane, const std::function<void(uint64_t)>& on_bytes);

// Progress of a pass: while sampling goes on, sampling items done of
// planned; then full reads done of full reads planned.
struct ContentPassProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  ContentPipelineStats stats;
};

// Completes a lane's batch, outcomes in ticket order (consumed; answers in
// the same order): the snapshot side once for the batch without the
// pipeline mutex (ContentPipeline::record_outcomes), the bookkeeping in one
// hold of it, interrupted items requeued so that they keep their order, and
// one wake-up of every waiting lane. `progress`, when given, receives the
// pass's progress taken in the same hold. The tickets are left moved from;
// dropping them ends their read registrations, outside the mutex.
std::vector<ContentCompletion> complete_content_items(ContentReaderContext& context,
                                                      std::vector<ContentReadTicket>& tickets,
                                                      std::vector<ContentReadOutcome>& outcomes,
                                                      ContentPassProgress* progress);

// Stores the lane's status and publishes the task's: the first lane, in
// order, that does something other than wait for the gate, else the first
// that waits, else none.
void set_reader_status(ContentReaderContext& context, size_t lane, std::optional<std::string> status);

}  // namespace qv
