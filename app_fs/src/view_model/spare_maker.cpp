/*
 * Runs one job at a time on its own thread and refuses a new one while the last is unfinished.
 */
#include "app_fs/view_model/spare_maker.hpp"

#include <system_error>
#include <utility>

namespace qv {

SpareMaker::~SpareMaker() {
  if (thread_.joinable()) thread_.join();
}

bool SpareMaker::busy() const { return done_ && !done_->load(); }

bool SpareMaker::start(std::function<void()> job) {
  if (busy()) return false;
  // Needed even so, since assigning over a joinable std::thread terminates the process.
  if (thread_.joinable()) thread_.join();  // finished: no wait
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    thread_ = std::thread([job = std::move(job), done] {
      job();
      done->store(true);
    });
  } catch (const std::system_error&) {
    return false;
  }
  // Set only once the thread exists; after a failed start the old flag stays and busy() remains
  // false.
  done_ = std::move(done);
  return true;
}

}  // namespace qv
