#pragma once
// The five view modes: their static table (command id, shortcut, icon,
// texts), the command that switches to a mode, the central view each mode
// registers, and show_view_mode, the per-frame driver that picks the
// shown snapshot, read-locks it within 100 ms, has the frame's ViewFrame
// built and calls the mode's show function.
//
// Interface thread only.

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "app/builder.hpp"
#include "app_fs/app_host.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "uiutils/command.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/shortcut.hpp"

namespace qv {

struct ViewModeInfo {
  std::string_view id;  // the command id, also the central view's id
  std::span<const ui::Shortcut> default_shortcuts;
  std::string_view label;        // message id
  std::string_view description;  // message id
  ui::Icon icon;
  ViewMode mode;
};

// The row of a mode; values above 4 give the duplicates row.
const ViewModeInfo& view_mode_info(ViewMode mode);
// The localised label of a mode ("Tree", "List", "Map", "Ring", "Duplicates").
std::string view_mode_label(ViewMode mode);

// A mode's show function: the host, the central panel's region (the current
// window), the frame.
using ShowViewFn = std::function<void(AppHost& host, ui::UiContext& ui, const ViewFrame& frame)>;

// The command of a mode: checked exactly when it is the effective view
// mode; running it leaves search mode first, then requests the mode.
std::unique_ptr<ui::Command> view_mode_command(ViewMode mode);

// Registers the mode's command and its central view (active while a
// snapshot is open and the mode is the effective one; drawn through
// show_view_mode).
void register_view_mode(AppBuilder& builder, ViewMode mode, ShowViewFn show);

// One frame of the central view: the shown snapshot is read-locked (at
// most 100 ms), the frame built, `show` called. When a lock is missed the
// placeholder (an empty region) is drawn and a frame asked for 16 ms later.
// In the duplicates view the duplicate search takes its step before `show`.
void show_view_mode(const ShowViewFn& show, ViewMode mode, RenderContext& app, ui::UiContext& ui);

// The host the views draw with: the AppHostFactory resource's.
std::unique_ptr<AppHost> view_host(RenderContext& app);

// The ViewFrameBuilder resource (the item commands' view record) over build_view_frame.
void install_view_frame_builder(StateMap& resources);

}  // namespace qv
