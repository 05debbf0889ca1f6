#pragma once
// SpareMaker: prepares the tree rows worker's spare storage in the background
// (RecycledBuffers::reserve_spare) after a result larger than the one it
// replaced, so that the next build, such as the first sort after an
// expand-all, fills storage that is already faulted in instead of taking
// the page faults of ten million rows itself. The memory is what that
// build would leave behind as the spare anyway.
//
// One job at a time, on a thread of its own; a job asked for while one
// runs is not started. The end waits for the running job and joins it.
//
// Interface thread only (the job runs on the maker's thread).

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace qv {

class SpareMaker {
 public:
  SpareMaker() = default;
  SpareMaker(const SpareMaker&) = delete;
  SpareMaker& operator=(const SpareMaker&) = delete;
  ~SpareMaker();

  // Starts `job` unless one runs; false when it was not started (one
  // runs, or no thread could be started).
  bool start(std::function<void()> job);
  // Whether a job runs.
  bool busy() const;

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> done_;
};

}  // namespace qv
