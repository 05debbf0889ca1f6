#pragma once
// DriveListWorker: the mounted volumes the tree view's root rows name,
// listed off the interface thread. Listing asks every mount for its sizes,
// and a network mount can hang there; the interface only ever reads the
// last finished list, which a background listing replaces when it ends.
//
// A StateMap resource. drives() is for the interface thread; the listing
// runs on one thread at a time. The end joins the running listing (a
// listing stuck on a hung mount holds the close until the mount answers).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app_fs/app/repaint_requester.hpp"
#include "fstree/drive_info.hpp"

namespace qv {

class DriveListWorker {
 public:
  using Lister = std::function<std::vector<DriveInfo>()>;
  using Clock = std::chrono::steady_clock;

  // `lister` runs on the worker's thread; a new listing starts at most
  // every `interval` (mounts come and go while the application runs).
  explicit DriveListWorker(Lister lister, std::chrono::milliseconds interval = std::chrono::seconds(5));
  // Lists the system's mount table (list_drives).
  DriveListWorker();
  DriveListWorker(const DriveListWorker&) = delete;
  DriveListWorker& operator=(const DriveListWorker&) = delete;
  ~DriveListWorker();

  // The last finished list (empty until the first ends); never waits.
  // Starts a listing when none runs and the last started `interval` ago
  // or more (the first at once); `repaint` is asked for a frame when a
  // listing brings a changed list.
  std::shared_ptr<const std::vector<DriveInfo>> drives(Clock::time_point now,
                                                       const std::shared_ptr<RepaintRequester>& repaint);
  // Whether a listing runs now.
  bool listing() const;

 private:
  struct Shared {
    std::mutex mutex;
    std::shared_ptr<const std::vector<DriveInfo>> last = std::make_shared<const std::vector<DriveInfo>>();
    bool running = false;
  };

  Lister lister_;
  std::chrono::milliseconds interval_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::optional<Clock::time_point> started_;
  std::thread thread_;
};

}  // namespace qv
