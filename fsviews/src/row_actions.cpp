/*
 * Helpers for table rows: the hover text of skipped rows, a menu flag kept per table, a
 * containment test and the follow-up to clicked links. The flag lives in the UI's temporary
 * storage, where the setter and the getter find it through the same key.
 */
#include "row_actions.hpp"

#include <imgui.h>

#include <algorithm>

#include "app_fs/desktop/folder_check.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/view_model/view_operations.hpp"
#include "fstree/snapshot.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"

namespace qv {
namespace {

// The table ID fills the upper 32 bits, so each table has its own slot: table 1 gives
// 0x0000000168736d6e.
uint64_t compact_menu_slot(uint32_t table_id) { return (static_cast<uint64_t>(table_id) << 32) | 0x68736d6eu; }

}  // namespace

void skipped_row_hover(const ui::Response& row, const std::optional<SkipInfo>& skip) {
  if (!skip || skip->hover.empty()) return;
  // The row's own response loses the hover to the widgets drawn over it.
  ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
  ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
  const ImVec2 a(std::max(row.rect.x0, clip_min.x), std::max(row.rect.y0, clip_min.y));
  const ImVec2 b(std::min(row.rect.x1, clip_max.x), std::min(row.rect.y1, clip_max.y));
  // Nothing is left after clipping when the row is scrolled out of view.
  if (a.x >= b.x || a.y >= b.y) return;
  if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) || !ImGui::IsMouseHoveringRect(a, b))
    return;
  // A copy with the hover forced on, so the text shows even while a widget above the row holds the
  // hover.
  ui::Response hovered = row;
  hovered.hovered = true;
  ui::hover_text(hovered, skip->hover);
}

bool hashing_only_menu(ui::UiContext& ui, uint32_t table_id) {
  // A flag that was never set counts as off.
  const auto on = ui.temp().get<bool>(compact_menu_slot(table_id));
  return on && *on;
}

void set_hashing_only_menu(ui::UiContext& ui, uint32_t table_id, bool on) {
  *ui.temp().get_or_create<bool>(compact_menu_slot(table_id)) = on;
}

// Edges count as inside, so a rectangle equal to the row passes.
bool inside_row(const ui::Rect& inner, const ui::Rect& row) {
  return inner.x0 >= row.x0 && inner.x1 <= row.x1 && inner.y0 >= row.y0 && inner.y1 <= row.y1;
}

// A link's node target takes precedence over its path, and a target the frame doesn't name is
// dropped without effect.
void apply_pending_navigation(AppHost& host, ui::UiContext& ui, const ViewFrame& frame) {
  const std::optional<ui::LinkClick> link = ui::take_link_target(ui);
  if (!link) return;
  RenderContext& app = host.as_any();
  if (link->target) {
    const NodeKey target = *link->target;
    if (const Snapshot* s = frame.names_node(target) ? frame.snapshot(target.source) : nullptr)
      reveal_node(app, target, s->display_flags(target.node));
    return;
  }
  if (link->path.empty()) return;
  // The path is copied into the callback, which therefore doesn't depend on the link outliving
  // this call.
  when_folder_exists(app, link->path, [path = link->path](RenderContext& ctx) {
    if (const AppHostFactory* factory = ctx.state.get<AppHostFactory>())
      if (std::unique_ptr<AppHost> opener = factory->make(ctx)) opener->open_path(path);
  });
}

}  // namespace qv
