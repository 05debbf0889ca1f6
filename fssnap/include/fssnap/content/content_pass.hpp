#pragma once
// run_content_pass: one content pass from planning to the settle step, the
// same pipeline and reader loop that the application's content jobs run:
// plans the targets in the given mode, runs the reader lanes (lane 0 on the
// calling thread, the others on threads of their own that end before it
// returns), settles, and logs the lane count and the statistics line on the
// calling thread's task log.
//
// A keep-updated pass (mode 1) that ends before every planned item was
// handled (cancelled, or stopped by a gate failure) gives the nodes it did
// not handle back to content maintenance, so the next pass reads them
// instead of leaving their evidence stale.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "fssnap/content/content_job_state.hpp"
#include "fssnap/content/content_pipeline.hpp"
#include "fssnap/content/content_reader_loop.hpp"
#include "fssnap/content/task_control.hpp"

namespace qv {

struct ContentPassOptions {
  size_t lanes = 0;  // 0: default_reader_lanes of the available processors
  std::shared_ptr<TaskControl> control;         // none: a pass nobody pauses or cancels
  std::shared_ptr<ContentJobState> job_state;  // none: nothing shared with views
  std::vector<uint16_t> slots;                  // per target; missing ones are slot = target index
  ContentReadGate* gate = nullptr;
  std::function<void()> on_item;                // lane 0, after each handled item
  std::function<void(uint64_t)> on_bytes;       // every hashed chunk; thread-safe
  std::function<void(std::optional<std::string>)> on_status;
  std::function<void(uint64_t, uint64_t, const ContentPipelineStats&)> on_progress;
  std::function<void(std::chrono::milliseconds)> request_repaint;  // see ContentReaderContext
  uint64_t split_threshold = ContentReader::kDefaultSplitThreshold;
  // The passwords every lane's reader uses for archive members (the
  // application's store); none: an empty store of the pass's own.
  std::shared_ptr<ArchiveSecrets> archive_secrets;
  // Runs on the calling thread after planning, before the node states are
  // seeded and the lanes start (a job may move roots or drop items here).
  std::function<void(ContentPipeline&)> after_plan;
};

struct ContentPassResult {
  ContentPipelineStats stats;
  bool cancelled = false;
  bool gate_failed = false;
};

// The lanes of a pass that does not ask for a number: three for every four
// processors (an unknown count taken as four), at least one, at most 16.
size_t default_reader_lanes(unsigned processors);

ContentPassResult run_content_pass(std::vector<ContentTarget> targets, uint8_t mode, ContentPassOptions options = {});

}  // namespace qv
