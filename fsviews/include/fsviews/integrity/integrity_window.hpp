#pragma once
// The integrity window: for the root the commands act on, whether it has
// an accepted baseline, its coverage, the create and verify buttons and
// what the latest audit found (its source, the bytes it read, its issues
// and one row per record). Shown while IntegrityState::window_open is set;
// closing it clears the flag. Everything is read afresh every frame; the
// report list builds only the rows in view, so a report of any length
// costs the same per frame.
//
// Interface thread only.

#include <cstddef>

#include "app_fs/render_context.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

// The window closure: nothing while the window is closed. A button's
// command runs after the window was drawn, re-checking its availability;
// with both buttons clicked in one frame, verify wins.
void draw_integrity_window(RenderContext& app, ui::UiContext& ui);

// The report list's height limit and its rows' height (points).
inline constexpr float integrity_report_max_height = 300.0f;

}  // namespace qv
