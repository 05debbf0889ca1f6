// The locations sidebar's panel: per-frame inputs (unsaved flags, current
// location, favourites, open folders), the availability check, the groups
// rebuilt only when an input changed, the layout, and the delete dialog.
#include "fsviews/snapshot_sidebar/sidebar_panel.hpp"

#include <imgui.h>

#include <chrono>

#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/location_availability.hpp"
#include "app_fs/sidebar/location_key.hpp"
#include "app_fs/sidebar/sidebar_frame_hook.hpp"
#include "app_fs/sidebar/sidebar_panel_model.hpp"
#include "l10n/messages.hpp"
#include "sidebar_drawing.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/rows.hpp"

namespace qv {

// Gathers the inputs first, then fetches the groups built from them, then draws. The delete dialog
// comes last, so a request made in a menu during this frame is already there for it.
void show_sidebar_panel(RenderContext& context, ui::UiContext& ui) {
  SidebarState& state = context.state.get_or_create<SidebarState>();
  refresh_unsaved_flags(context);
  const int64_t wall =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A system clock set before 1970 gives a negative count, which is passed on as 0.
  const LocationFocus focus = location_focus(context, wall > 0 ? wall : 0);
  const std::vector<std::string> favorites = favorite_locations(ui, state);
  // A copy, because the header's span points into it: a command run from the menu may change the
  // list in the state without invalidating the loop.
  const std::vector<ui::Command*> actions = state.sidebar_actions;
  const std::vector<std::string> open_paths =
      context.session.snapshots ? open_location_paths(context.session) : std::vector<std::string>{};
  // No new check is started while an eject runs; the groups are drawn all the same.
  if (context.file_operation_marker != eject_file_operation)
    start_availability_check(context, *state.snapshot_files.entries, favorites, ui.clock_now());
  // The shared pointer is held for the whole frame, so the rows stay alive even if an action
  // replaces the cached groups while they are being drawn.
  const std::shared_ptr<const SidebarGroups> shared_groups = cached_sidebar_groups(state, favorites, open_paths);
  const SidebarGroups& groups = *shared_groups;
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());

  // Without vertical spacing the rows touch and heights add up exactly. The group and header
  // popups undo this with their own style scope.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  // The Locations block on the panel fill, a divider under it.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The 28 points of the header row, which must match its height in show_locations_header, and 8
  // points below it.
  constexpr float block_height = 28 + 8;
  list->AddRectFilled(top, ImVec2(top.x + width, top.y + block_height), ui::faded(v.panel_fill));
  ImGui::SetCursorScreenPos(ImVec2(top.x + 10, top.y));
  ImGui::BeginChild("locations_block", ImVec2(width - 20, 28), false,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  show_locations_header(context, ui, actions);
  ImGui::EndChild();
  // Half a point up, so that a line one point thick covers 35 to 36 and stays inside the block of
  // 36.
  const float divider = top.y + block_height - 0.5f;
  list->AddLine(ImVec2(top.x, divider), ImVec2(top.x + width, divider),
                ui::faded(v.noninteractive.border.color), v.noninteractive.border.width);
  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + block_height));
  const ImVec2 rest = ImGui::GetCursorScreenPos();
  const ImVec2 rest_size = ImGui::GetContentRegionAvail();
  // Painted in the parent window before the scrolling child begins, so the fill stays put while
  // the rows scroll over it. The child's own background is made transparent for that.
  list->AddRectFilled(rest, ImVec2(rest.x + rest_size.x, rest.y + rest_size.y), ui::faded(v.extreme_background));

  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  ImGui::BeginChild("sidebar_scroll", ImVec2(0, 0), false);
  // BeginChild has used the colour by now; popping it here keeps it from child windows opened
  // further in.
  ImGui::PopStyleColor();
  {
    ImGui::Indent(10);
    ImGui::PushItemWidth(-10);
    ui::RowListScope rows(ui);
    const auto count = [](const std::vector<LocationRow>& g) { return l10n::MessageArgs{{"count", static_cast<double>(g.size())}}; };
    // The keys are fixed and untranslated because ids are built from them, and show_sidebar_group
    // compares with "favorites". The titles change with language and count and could not serve for
    // that.
    show_sidebar_group(context, ui, "favorites", l10n::tr("side-favorites-count", count(groups.favorites)),
                       groups.favorites, focus);
    show_sidebar_group(context, ui, "drives", l10n::tr("side-online-count", count(groups.drives)), groups.drives,
                       focus);
    show_sidebar_group(context, ui, "offline", l10n::tr("side-offline-count", count(groups.offline_drives)),
                       groups.offline_drives, focus);
    show_sidebar_group(context, ui, "folders", l10n::tr("side-folders-count", count(groups.folders)), groups.folders,
                       focus);
    show_sidebar_group(context, ui, "offline_folders",
                       l10n::tr("side-offline-folders-count", count(groups.offline_folders)), groups.offline_folders,
                       focus);
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::PopItemWidth();
    ImGui::Unindent(10);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // Runs after the child window and the spacing are closed, so the dialog does not inherit the
  // rows' style.
  delete_snapshot_files(context, ui);
}

}  // namespace qv
