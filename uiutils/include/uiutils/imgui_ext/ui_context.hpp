#pragma once
// UiContext: what every hook, view and command gets as "the toolkit
// context": the frame clock, the repaint handle, this frame's input with
// consumption, keyboard focus, animations, temporary data, persisted widget
// memory, fonts, the window's state and requests, and the accessibility
// records.
//
// Only the repaint handle may be handed to other threads (copy the shared
// pointer out); everything else is interface-thread only. The shell (or the
// test harness) owns the fonts and the viewport commands and outlives the
// context.

#include <functional>
#include <memory>

#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/focus.hpp"
#include "uiutils/imgui_ext/input_frame.hpp"
#include "uiutils/imgui_ext/repaint.hpp"
#include "uiutils/imgui_ext/temp_data.hpp"
#include "uiutils/imgui_ext/tween.hpp"
#include "uiutils/imgui_ext/viewport.hpp"
#include "uiutils/imgui_ext/widget_memory.hpp"

namespace qv::ui {

class FontSet;

class UiContext {
 public:
  // `clock` tells the time for this context and its repaint handle; `wake`
  // is how a repaint request wakes the waiting shell (empty in tests).
  UiContext(std::function<TimePoint()> clock, std::function<void()> wake, FontSet& fonts,
            ViewportCommands& viewport);
  UiContext(const UiContext&) = delete;
  UiContext& operator=(const UiContext&) = delete;

  // The frame clock: the time the current frame started.
  TimePoint now() const { return frame_time_; }
  // The clock itself (reads the time anew).
  TimePoint clock_now() const { return clock_(); }

  const std::shared_ptr<RepaintHandle>& repaint_handle() const { return repaint_; }
  void request_repaint() { repaint_->request_repaint(); }
  void request_repaint_after(std::chrono::nanoseconds delay) { repaint_->request_repaint_after(delay); }

  InputFrame& input() { return input_; }
  FocusState& focus() { return focus_; }
  Tweens& tweens() { return tweens_; }
  TempData& temp() { return temp_; }
  WidgetMemory& memory() { return memory_; }
  FontSet& fonts() { return fonts_; }
  ViewportState& viewport_state() { return viewport_state_; }
  const ViewportState& viewport_state() const { return viewport_state_; }
  ViewportCommands& viewport() { return viewport_commands_; }
  A11ySink& a11y() { return a11y_; }

  // The pointer's shape for this frame (the last call wins); sent to the
  // window at the end of the frame.
  void set_cursor(CursorShape shape) { cursor_ = shape; }
  CursorShape cursor() const { return cursor_; }

  // The theme in use: dark unless set otherwise.
  bool dark_mode() const { return dark_mode_; }
  void set_dark_mode(bool dark) { dark_mode_ = dark; }

  // Animates a boolean at the frame clock; a moving tween keeps frames coming.
  float animate_bool(uint32_t id, bool target, Easing ease = ease_out_cubic, float duration = animation_time);

  // Frame boundaries (shell and test harness): the frame's time is taken,
  // per-frame records are reset. end_frame() asks for the next frame while
  // an animation moves.
  void begin_frame();
  void end_frame(bool pointer_pressed);

 private:
  std::function<TimePoint()> clock_;
  TimePoint frame_time_;
  std::shared_ptr<RepaintHandle> repaint_;
  InputFrame input_;
  FocusState focus_;
  Tweens tweens_;
  TempData temp_;
  WidgetMemory memory_;
  FontSet& fonts_;
  ViewportState viewport_state_;
  ViewportCommands& viewport_commands_;
  A11ySink a11y_;
  bool dark_mode_ = true;
  CursorShape cursor_ = CursorShape::Default;
};

}  // namespace qv::ui
