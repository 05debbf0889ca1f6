/*
 * Moves a value per id linearly between 0 and 1 and applies the easing only to what it returns. A
 * new id starts at its goal, so nothing animates on first sight.
 */
#include "uiutils/imgui_ext/tween.hpp"

#include <algorithm>

namespace qv::ui {

float ease_linear(float t) { return t; }

float ease_out_cubic(float t) {
  const float u = t - 1.0f;
  return 1.0f + u * u * u;
}

float Tweens::animate_bool(uint32_t id, bool target, TimePoint now, Easing ease, float duration) {
  const float goal = target ? 1.0f : 0.0f;
  auto [it, inserted] = states_.try_emplace(id, State{goal, now});
  State& s = it->second;
  if (!inserted && s.t != goal && !s.moving) {
    // Starts now, however long the window was idle before.
    s.moving = true;
    animating_ = true;
  } else if (!inserted && s.t != goal) {
    const float dt = std::chrono::duration<float>(now - s.last).count();
    const float step = duration > 0 ? std::max(dt, 0.0f) / duration : 1.0f;
    // With duration 0.2 and 0.05 seconds passed, the step is 0.25; the clamp stops it overshooting
    // the goal.
    s.t = goal > s.t ? std::min(goal, s.t + step) : std::max(goal, s.t - step);
    if (s.t != goal) animating_ = true;
  }
  if (s.t == goal) s.moving = false;
  s.last = now;
  return ease(s.t);
}

}  // namespace qv::ui
