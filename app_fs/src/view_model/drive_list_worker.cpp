/*
 * Lists the drives on a background thread while callers get the last finished list at once.
 * drives() starts a listing only when none is running and interval_ has passed since the last
 * start. The mutex in shared_ guards the list and `running`; thread_ and started_ are changed
 * outside it, so drives() is to be called from one thread.
 */
#include "app_fs/view_model/drive_list_worker.hpp"

#include <system_error>
#include <utility>

#include "app_fs/content_work/drive_listing.hpp"

namespace qv {

DriveListWorker::DriveListWorker() : DriveListWorker([] { return list_drives(); }) {}

DriveListWorker::DriveListWorker(Lister lister, std::chrono::milliseconds interval)
    : lister_(std::move(lister)), interval_(interval) {}

DriveListWorker::~DriveListWorker() {
  // Waits for a listing still under way, however long the lister takes.
  if (thread_.joinable()) thread_.join();
}

bool DriveListWorker::listing() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->running;
}

std::shared_ptr<const std::vector<DriveInfo>> DriveListWorker::drives(
    Clock::time_point now, const std::shared_ptr<RepaintRequester>& repaint) {
  std::unique_lock lock(shared_->mutex);
  std::shared_ptr<const std::vector<DriveInfo>> last = shared_->last;
  if (shared_->running || (started_ && now - *started_ < interval_)) return last;
  shared_->running = true;
  lock.unlock();
  // The previous listing has ended (it cleared `running`): its thread only
  // has its return left.
  if (thread_.joinable()) thread_.join();
  started_ = now;
  try {
    // The thread holds its own copies and runs the lister without the mutex, so a slow drive does
    // not block drives().
    thread_ = std::thread([shared = shared_, lister = lister_, repaint] {
      std::vector<DriveInfo> listed = lister();
      std::lock_guard done(shared->mutex);
      const bool changed = listed != *shared->last;
      if (changed) shared->last = std::make_shared<const std::vector<DriveInfo>>(std::move(listed));
      shared->running = false;
      if (changed && repaint) repaint->request_repaint();
    });
  } catch (const std::system_error&) {
    // Without this, `running` would stay set and no listing would start again. started_ is kept,
    // so the next try waits out the interval.
    std::lock_guard undo(shared_->mutex);
    shared_->running = false;
  }
  return last;
}

}  // namespace qv
