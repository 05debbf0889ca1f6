#pragma once
// The two calls through which anything, on any thread, asks the window for
// another frame: now, or after a delay. The window's repaint handle
// implements it; worker threads get only this.

#include <chrono>
#include <memory>

namespace qv {

class RepaintRequester {
 public:
  virtual ~RepaintRequester() = default;
  // Thread-safe. Asks for a frame as soon as possible.
  virtual void request_repaint() = 0;
  // Thread-safe. Asks for a frame no later than `delay` from now; an earlier
  // request stands.
  virtual void request_repaint_after(std::chrono::nanoseconds delay) = 0;
};

// A requester that does nothing: the default before a window exists.
std::shared_ptr<RepaintRequester> no_repaint();

}  // namespace qv
