#pragma once
// Tweens: booleans animated over time (side panels opening, the welcome
// arrow turning, sections folding). Each id keeps its linear progress; the
// caller's easing shapes it. While any tween moves, the frame asks for the
// next one.
//
// Interface thread only.

#include <chrono>
#include <cstdint>
#include <unordered_map>

#include "uiutils/imgui_ext/repaint.hpp"

namespace qv::ui {

// The standard time of an animation, in seconds.
inline constexpr float animation_time = 1.0f / 12.0f;

using Easing = float (*)(float);
float ease_linear(float t);
// f(t) = 1 + (t - 1)^3
float ease_out_cubic(float t);

class Tweens {
 public:
  // Progress of `id` towards `target` (1 for true, 0 for false), eased. The
  // first call for an id starts at its target. `now` is the frame clock.
  float animate_bool(uint32_t id, bool target, TimePoint now, Easing ease = ease_out_cubic,
                     float duration = animation_time);
  // True when a tween moved in this frame and has not arrived yet.
  bool animating() const { return animating_; }
  void begin_frame() { animating_ = false; }

 private:
  struct State {
    float t = 0;
    TimePoint last;
    bool moving = false;
  };
  std::unordered_map<uint32_t, State> states_;
  bool animating_ = false;
};

}  // namespace qv::ui
