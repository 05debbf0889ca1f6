#pragma once
// The central area when no view claims it: a loaded snapshot switches the
// view mode back to Tree; otherwise what the application is doing, first
// match wins: the snapshot file being loaded, the running file operation,
// the first scan; with none of them the welcome screen: a hint row (an
// arrow that turns towards the locations sidebar as it opens, and "Pick a
// drive or folder to scan") above the program's icon, version and maker
// line.

#include <cstdint>
#include <string>
#include <string_view>

#include "app_fs/render_context.hpp"

namespace qv::ui {
class UiContext;
}

namespace qv {

class AppHost;

void central_panel(AppHost& host, ui::UiContext& ui);

// The loading text of a snapshot file: "main-loading-file" with the last
// component when it is a name, else "main-loading-path" with the whole
// path (a root, "." or ".." at its end); an empty path gives
// "main-loading-generic".
std::string loading_text(std::string_view path);
// The progress text of a file operation by its marker: trash 0, copy 1,
// move 2, extraction 3, drive eject 4; any other value reads as trash.
std::string operation_progress_text(uint8_t kind);

// The centred texts of the central area: a spinner and the loading text of
// `task`; a spinner and the operation's progress text; "main-scanning".
void loading_label(const CurrentTask& task, ui::UiContext& ui);
void operation_progress_label(uint8_t kind, ui::UiContext& ui);
void scanning_label(ui::UiContext& ui);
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
