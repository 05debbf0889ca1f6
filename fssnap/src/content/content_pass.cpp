/*
 * Runs one content pass from plan to result. run_content_pass plans the targets into a pipeline,
 * puts it with the caller's options and the job state into one shared context, and lets the reader
 * lanes draw from it, lane 0 on the calling thread and the others on threads of their own. Once
 * the lanes have joined, it settles the pipeline and takes the statistics. In keep-updated mode
 * the items left over then go back to each target's runtime.
 */
#include "fssnap/content/content_pass.hpp"

#include <algorithm>
#include <thread>

#include "fsutils/task_log.hpp"

namespace qv {
namespace {

// The unhandled nodes of a stopped keep-updated pass go back to maintenance.
void requeue_unhandled(ContentPipeline& pipeline) {
  const std::vector<ContentWorkItem> items = pipeline.remaining_items();
  std::vector<std::vector<NodeId>> by_target(pipeline.targets().size());
  for (const ContentWorkItem& item : items)
    if (item.target < by_target.size()) by_target[item.target].push_back(item.node);
  for (size_t t = 0; t < by_target.size(); ++t) {
    if (by_target[t].empty()) continue;
    auto guard = pipeline.targets()[t].snapshot.read();
    // Node ids belong to the epoch they were planned in; in another epoch the same number may name
    // another node.
    if (!guard || (*guard)->epoch() != pipeline.stamps()[t].epoch) continue;
    Runtime::of(**guard).requeue_for_maintenance(by_target[t]);
  }
}

}  // namespace

size_t default_reader_lanes(unsigned processors) {
  // A quarter of the processors is left free: with every processor in a
  // system call at once each call costs more processor time (about a sixth
  // more with eight of eight busy than with one alone), and a pass over
  // small files is mostly system calls.
  const size_t known = processors == 0 ? 4 : processors;
  // Gives 6 lanes for 8 processors, 16 for 32, 3 for an unknown count, and 1 for a single
  // processor, where 3 / 4 rounds down to 0.
  return std::clamp<size_t>(known * 3 / 4, 1, 16);
}

ContentPassResult run_content_pass(std::vector<ContentTarget> targets, uint8_t mode, ContentPassOptions options) {
  const size_t lanes = options.lanes > 0 ? options.lanes : default_reader_lanes(std::thread::hardware_concurrency());
  ContentReaderContext context(ContentPipeline::plan(std::move(targets), mode));
  if (options.after_plan) options.after_plan(context.pipeline);
  context.archive_secrets = options.archive_secrets ? options.archive_secrets : std::make_shared<ArchiveSecrets>();
  if (options.control) context.control = options.control;
  context.gate = options.gate;
  context.job_state = options.job_state;
  context.log_sink = current_task_log_sink();
  context.publish_status = options.on_status;
  context.publish_progress = options.on_progress;
  context.request_repaint = options.request_repaint;
  context.status_slots.resize(lanes);
  context.split_threshold = options.split_threshold;
  context.lanes = lanes;
  const ContentPipeline& pipeline = context.pipeline;
  for (size_t t = 0; t < pipeline.targets().size(); ++t) {
    const uint16_t slot = t < options.slots.size() ? options.slots[t] : static_cast<uint16_t>(t);
    context.targets.push_back({pipeline.targets()[t].snapshot, slot, pipeline.stamps()[t].epoch});
  }
  if (context.job_state) {
    std::lock_guard lock(context.job_state->mutex);
    // Entries of an earlier pass are cleared and the new ones filled in under one lock, so whoever
    // takes the mutex does not see a half-filled state.
    context.job_state->target_epochs.clear();
    for (const ContentReaderTarget& t : context.targets) context.job_state->target_epochs[t.slot] = t.epoch;
    context.job_state->node_states.clear();
    for (const ContentWorkItem& item : pipeline.remaining_items())
      context.job_state->node_states.set({item.node, context.targets[item.target].slot}, ContentNodeState::queued);
    context.job_state->progress_totals = pipeline.stats().totals();
  }
  emit_task_log(task_log_level::info, std::nullopt, "Reader lanes: {}", lanes);

  {
    // The block's end joins these threads, which use context and options by reference; after it
    // the lanes are done with the pipeline.
    std::vector<std::jthread> others;
    for (size_t lane = 1; lane < lanes; ++lane)
      others.emplace_back([&context, lane, &options] { run_reader_lane(context, lane, options.on_bytes); });
    ContentReader reader(context.archive_secrets, options.on_bytes);
    reader.set_split_threshold(context.split_threshold);
    run_content_reader(context, 0, reader, options.on_item);
  }

  ContentPipeline& done = context.pipeline;
  // A stopped pass may not have reached the settle step in claim_item; after one that did, the
  // list is already empty.
  done.settle();
  ContentPassResult result;
  result.stats = done.stats();
  result.cancelled = context.control->is_cancelled();
  result.gate_failed = context.gate_failed.load();
  if (mode == content_mode::keep_updated) requeue_unhandled(done);
  emit_task_log(task_log_level::info, std::nullopt, result.stats.line());
  return result;
}

}  // namespace qv
