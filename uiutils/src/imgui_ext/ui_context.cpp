/*
 * Joins the clock, repaint handle, tweens, focus and fonts that widgets share. begin_frame reads
 * the clock once, so animations in a frame agree on the time, and widgets run between it and
 * end_frame.
 */
#include "uiutils/imgui_ext/ui_context.hpp"

#include "uiutils/imgui_ext/font_set.hpp"

namespace qv::ui {

UiContext::UiContext(std::function<TimePoint()> clock, std::function<void()> wake, FontSet& fonts,
                     ViewportCommands& viewport)
    : clock_(std::move(clock)),
      frame_time_(clock_()),
      repaint_(std::make_shared<RepaintHandle>(clock_, std::move(wake))),
      fonts_(fonts),
      viewport_commands_(viewport) {
  // Glyphs packed on the font worker wake this context's window.
  fonts_.set_wake(repaint_);
}

float UiContext::animate_bool(uint32_t id, bool target, Easing ease, float duration) {
  return tweens_.animate_bool(id, target, frame_time_, ease, duration);
}

void UiContext::begin_frame() {
  frame_time_ = clock_();
  cursor_ = CursorShape::Default;
  tweens_.begin_frame();
  a11y_.begin_frame();
  focus_.begin_frame(input_);
}

void UiContext::end_frame(bool pointer_pressed) {
  focus_.end_frame(pointer_pressed);
  // Without this request an idle window would draw no further frame and the animation would stall
  // midway.
  if (tweens_.animating()) repaint_->request_repaint();
}

}  // namespace qv::ui
