#pragma once
// Test doubles of the window: viewport requests recorded as text lines
// ("minimize", "maximized true", "close", "move", "resize NorthEast",
// "cursor ResizeEast", "title Quorvan"), and a clock that moves only when
// told.

#include <chrono>
#include <string>
#include <vector>

#include "uiutils/imgui_ext/repaint.hpp"
#include "uiutils/imgui_ext/viewport.hpp"

namespace qv::ui::testing {

class RecordingViewport final : public ViewportCommands {
 public:
  void minimize() override;
  void set_maximized(bool maximized) override;
  void close() override;
  void cancel_close() override;
  void start_move() override;
  void start_resize(ResizeDirection direction) override;
  void set_cursor(CursorShape shape) override;
  void set_title(const std::string& title) override;

  // Requests other than cursor changes, in order.
  std::vector<std::string> requests;
  CursorShape cursor = CursorShape::Default;
  bool close_sent = false;
  bool close_cancelled = false;
};

std::string_view resize_direction_name(ResizeDirection direction);
std::string_view cursor_name(CursorShape shape);

struct FakeClock {
  TimePoint now = TimePoint(std::chrono::seconds(1000));
  void advance(std::chrono::nanoseconds d) { now += std::chrono::duration_cast<Clock::duration>(d); }
};

}  // namespace qv::ui::testing
