#pragma once
// The native window as the interface sees it: its state, read every frame,
// and the requests it sends to the window shell. The shell implements the
// requests over the window system; tests record them.

#include <cstdint>
#include <string>

namespace qv::ui {

struct Rect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
  bool contains(float x, float y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class ResizeDirection : uint8_t { North, South, East, West, NorthEast, SouthEast, NorthWest, SouthWest };

enum class CursorShape : uint8_t {
  Default,
  PointingHand,
  Text,
  ResizeNorth,
  ResizeSouth,
  ResizeEast,
  ResizeWest,
  ResizeNorthEast,
  ResizeSouthEast,
  ResizeNorthWest,
  ResizeSouthWest,
};

struct ViewportState {
  Rect outer;  // the window on the screen, in points
  bool maximized = false;
  bool fullscreen = false;
  bool minimized = false;
  bool focused = true;
  float pixels_per_point = 1.0f;
  // The user (or a close() sent by code in the previous frame) asked to
  // close the window in this frame. Unless a handler cancels it, the window
  // closes at the end of the frame.
  bool close_requested = false;
};

class ViewportCommands {
 public:
  virtual ~ViewportCommands() = default;
  virtual void minimize() = 0;
  virtual void set_maximized(bool maximized) = 0;
  // Asks to close the window: it arrives as a close request next frame.
  virtual void close() = 0;
  // Keeps this frame's close request from closing the window.
  virtual void cancel_close() = 0;
  // Starts a move of the window by the pointer (the primary button is down).
  virtual void start_move() = 0;
  virtual void start_resize(ResizeDirection direction) = 0;
  // The pointer's shape for this frame.
  virtual void set_cursor(CursorShape shape) = 0;
  virtual void set_title(const std::string& title) = 0;
};

}  // namespace qv::ui
