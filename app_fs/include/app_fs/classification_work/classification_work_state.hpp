#pragma once
// The records through which the interface thread knows whether the two
// classification jobs run.
//
// ClassificationWorkState: one job's running flag, shared by its starter,
// its UI job and the list of running content work (1 from the start until
// the UI job has seen the worker end, then 0). Its mutex is held only to
// read or write the flag.
//
// MetadataClassificationState (a StateMap resource): whether a metadata
// run is under way, when the last one's end was seen (automatic starts
// wait one second after it while an index is merely out of date), and
// whether a cancellation suppresses automatic starts until an explicit
// one. Interface thread only.
//
// IdentificationWorkSlot (a StateMap resource): the work state of the
// current content identification, filled by its starter; while its flag
// is set no metadata run starts.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "app_fs/tasks/task_record.hpp"

namespace qv {

struct RenderContext;

class ClassificationWorkState {
 public:
  // A new record with running 0; starters set it to 1 before sharing it.
  ClassificationWorkState() = default;
  explicit ClassificationWorkState(uint8_t running) : running_(running) {}

  uint8_t running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  void set_running(uint8_t running) {
    std::lock_guard lock(mutex_);
    running_ = running;
  }

 private:
  mutable std::mutex mutex_;
  uint8_t running_ = 0;
};

struct MetadataClassificationState {
  std::optional<MonotonicTime> last_finished;  // absent at creation and after an explicit start
  uint8_t running = 0;
  uint8_t suppressed = 0;  // a run was cancelled: only an explicit start runs
};

struct IdentificationWorkSlot {
  std::shared_ptr<ClassificationWorkState> state;
};

// The running flag of the current content identification; 0 when there is
// none. Interface thread.
uint8_t classification_work_status(RenderContext& context);

}  // namespace qv
