#pragma once
// What listing workers send to a folder scan's update thread: a notice that
// a folder's listing begins, or one chunk of a folder's listing.

#include <cstdint>
#include <memory>

#include "fssnap/scan_batch.hpp"
#include "fstree/node.hpp"

namespace qv {

// Sent right before a folder is listed (never for a cancelled scan); the
// update thread marks the folder as being listed. Carries the work item's
// folder reference.
struct FolderStarted {
  uint64_t epoch = 0;
  uint64_t mutation_count = 0;
  NodeId node = 0;
  bool has_children = false;
};

// A FolderStarted or a ScanBatch. A batch travels in a box (box_batch), so
// that the channel, the update thread's queue and the recycling of applied
// batches move a pointer instead of the batch's 400 bytes. Move-only.
class ScanMessage {
 public:
  ScanMessage(const FolderStarted& started) : started_(started) {}
  ScanMessage(ScanBatch&& batch) : batch_(box_batch(std::move(batch))) {}
  // A batch already in its box (ScanBatch::boxed_for); not null.
  explicit ScanMessage(std::unique_ptr<ScanBatch> batch) : batch_(std::move(batch)) {}

  // The notice, or null for a batch.
  const FolderStarted* started() const { return batch_ ? nullptr : &started_; }
  // The batch, or null for a notice.
  ScanBatch* batch() { return batch_.get(); }
  const ScanBatch* batch() const { return batch_.get(); }

  // Gives an applied batch's storage to the listings (recycle_batch); the
  // message is a notice of nothing afterwards. Nothing for a notice.
  void recycle() {
    if (batch_) recycle_batch(std::move(batch_));
  }
  // The batch's box, for recycle_batches; null for a notice. The message
  // is a notice of nothing afterwards.
  std::unique_ptr<ScanBatch> take_batch() { return std::move(batch_); }

 private:
  FolderStarted started_;
  std::unique_ptr<ScanBatch> batch_;
};

}  // namespace qv
