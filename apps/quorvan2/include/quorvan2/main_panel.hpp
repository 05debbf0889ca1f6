#pragma once
// The central area when no view claims it: a loaded snapshot switches the
// view mode back to Tree; otherwise the welcome screen: a hint row (an arrow
// that turns towards the locations sidebar as it opens, and "Pick a drive
// or folder to scan") above the program's icon, version and maker line.

#include "app_fs/render_context.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

class AppHost;

void central_panel(AppHost& host, ui::UiContext& ui);
// The hint row: `t` runs from 0 (sidebar hidden) to 1 (shown) with the
// toolkit's animation.
void welcome_hint(bool drives_panel_shown, ui::UiContext& ui);
void welcome_header(ui::UiContext& ui);

// The angle of the hint arrow for the animation's progress t: −t·π/2.
float welcome_arrow_angle(float t);
// The space above the welcome header: max(0, (height − 116) × 0.5),
// rounded to 1/32 point.
float welcome_header_space(float available_height);

}  // namespace qv
