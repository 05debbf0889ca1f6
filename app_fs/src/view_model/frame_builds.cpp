/*
 * Carries a frame's inputs to a worker and rebuilds the frame there under read locks of its own.
 * `of` copies what is needed from the live frame, and `lock` turns it into a new ViewFrame. As
 * `lock` moves the inputs out, it can be used once per input, even when it fails.
 */
#include "app_fs/view_model/frame_builds.hpp"

namespace qv {

std::optional<WorkerFrameInput> WorkerFrameInput::of(const ViewFrame& frame) {
  WorkerFrameInput input{frame.inputs, {}, frame.primary_root_path};
  for (size_t i = 0; i < frame.sources.size() && i < frame.handles.size(); ++i)
    if (frame.handles[i]) input.sources.emplace_back(frame.sources[i].source, frame.handles[i]);
  // One source without a handle rules out the whole input, as the worker's frame would lack its
  // nodes.
  if (input.sources.size() != frame.sources.size()) return std::nullopt;
  return input;
}

std::optional<ViewFrame> WorkerFrameInput::lock(const std::atomic<bool>& cancel) {
  ViewFrame frame;
  frame.inputs = std::move(inputs);
  frame.primary_root_path = std::move(root_path);
  for (auto& [slot, handle] : sources) {
    auto guard = handle.read();
    // Cancelling is looked at after each read, which may have waited; returning here releases the
    // locks taken so far.
    if (!guard || cancel.load()) return std::nullopt;
    frame.sources.push_back(SourceSnapshot{slot, &**guard});
    frame.handles.push_back(handle);
    // The frame keeps the locks, so its snapshot pointers stay readable for as long as it lives.
    frame.locks.push_back(std::move(*guard));
  }
  if (frame.sources.empty()) return std::nullopt;
  frame.primary = frame.sources.front().snapshot;
  frame.primary_slot = frame.sources.front().source;
  return frame;
}

}  // namespace qv
