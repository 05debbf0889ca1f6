#pragma once
// Reaper: frees large shared results off the interface thread. Replacing
// the tree's rows of ten million nodes frees about 320 MB, which takes
// longer than a frame; the interface thread hands its reference over
// instead, and the reaper's own thread drops it. When the handed reference
// is the last one, the object is freed there; otherwise whoever holds the
// last one frees it. Anything else whose end may wait (an object that
// joins a finished thread) is dropped here the same way.
//
// release() may be called from any thread. The thread starts with the
// first release and ends with the owner: the end frees what is still
// queued, on the reaper's thread, and joins it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class Reaper {
 public:
  Reaper() = default;
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;
  ~Reaper();

  // Takes the reference (null is ignored). When no thread can be started,
  // the reference is dropped here.
  void release(std::shared_ptr<const void> object);

  // How many handed references were the last ones when the reaper dropped
  // them (for tests and the memory figures).
  uint64_t freed() const { return freed_.load(); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::shared_ptr<const void>> queue_;  // under mutex_
  bool stop_ = false;                               // under mutex_
  std::atomic<uint64_t> freed_{0};
  std::thread thread_;
};

}  // namespace qv
