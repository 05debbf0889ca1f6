/*
 * Draws the strip above a view: a zoom-out button, then a path of crumbs whose chevrons open a
 * popup of neighbouring folders. show_view_header works out the crumbs and the button's state from
 * the frame, paints the background and nests two child windows, the inner one scrolling sideways
 * around the row. Crumbs and popup entries both act through crumb_action, which changes the view
 * root or focuses the node depending on the view mode. The drawing helpers share one flag by
 * reference, which becomes the return value.
 */
#include "fsviews/breadcrumb_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app_fs/view/zoom.hpp"
#include "app_fs/view_model/view_header.hpp"
#include "fsviews/toolbar_module.hpp"
#include "l10n/messages.hpp"
#include "quorvan_core/location_label_widget.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"
#include "view_text.hpp"

namespace qv {
namespace {

constexpr const ui::Icon& kChevron = ui::icons::chevron_right;
constexpr float kRowHeight = 28;
constexpr float kChevronSize = 17;

// The toolbar's zoom-out button, greyed out where the header has no parent to go to.
void header_zoom_out(AppHost& host, ui::UiContext& ui, bool available, bool& acted) {
  RenderContext& app = host.as_any();
  // The short circuit runs the zoom only after a click, and the flag is raised only when the zoom
  // reports success. It is never lowered here, so a true from elsewhere survives.
  if (zoom_out_button(app, ui, available).clicked && zoom_out_one_level(app)) acted = true;
}

void sibling_menu(AppHost& host, ui::UiContext& ui, const ViewFrame& frame, NodeKey crumb) {
  const auto siblings = sibling_folders(frame, crumb);
  // No value and an empty list are different answers, and each has its own greyed text.
  if (!siblings) {
    ImGui::TextDisabled("%s", l10n::tr("breadcrumb-no-siblings").c_str());
    return;
  }
  if (siblings->empty()) {
    ImGui::TextDisabled("%s", l10n::tr("breadcrumb-no-sibling-folders").c_str());
    return;
  }
  for (const SiblingFolder& s : *siblings) {
    // Selectable takes its id from the label, so the node number keeps entries with equal names
    // apart.
    ImGui::PushID(static_cast<int>(s.key.node));
    if (ImGui::Selectable(s.name.c_str(), s.current)) {
      crumb_action(host, ui, frame, s.key);
      ImGui::CloseCurrentPopup();
    }
    // ImGui reports the rectangle of the last item drawn, so this must come before any other item.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ui.a11y().describe(ui::widget_id(s.name), ui::Role::MenuItem, s.name, ui::Rect{a.x, a.y, b.x, b.y},
                       ui::WidgetState{ImGui::IsItemHovered()});
    ImGui::PopID();
  }
}

void breadcrumb_row(AppHost& host, ui::UiContext& ui, const ViewFrame& frame, const std::optional<NodeCrumbs>& crumbs,
                    bool& acted) {
  RenderContext& app = host.as_any();
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  if (header_list_layout(frame.inputs)) {
    const std::string all = l10n::tr("search-all-locations");
    if (frame.inputs.view_root) {
      if (view_text(ui, all, ui::widget_id("search_all_locations"), v.hyperlink, true).clicked) {
        // No view root stands for all locations, which is why the label is plain text and not a
        // link when none is set.
        set_view_root(app, std::nullopt);
        ui.request_repaint();
        acted = true;
      }
      ImGui::SameLine();
      ui::icon_label(ui, kChevron, v.weak_text(), 16, 0, ui::widget_id("all_chevron"));
    } else {
      view_text(ui, all, ui::widget_id("search_all_locations"), v.text(), false);
    }
    ImGui::SameLine();
  }
  // Placed after the locations label, so that label is still drawn when there is no path.
  if (!crumbs || crumbs->crumbs.empty()) return;
  const auto& list = crumbs->crumbs;
  {
    const ui::Response r = ui::location_label_widget(ui, crumbs->location, ui::widget_id("crumb_root"));
    // With a single crumb the path ends at the root, so a click on it has nowhere to go and is
    // ignored.
    if (list.size() > 1 && r.clicked) {
      crumb_action(host, ui, frame, NodeKey{list.front().node, list.front().source});
      acted = true;
    }
  }
  for (size_t i = 1; i < list.size(); ++i) {
    const NamedNodeKey& crumb = list[i];
    // Each crumb uses the same popup name, and the index in the id stack is what gives each its
    // own popup.
    ImGui::PushID(static_cast<int>(i));
    ImGui::SameLine(0, 2);
    const std::string popup = "siblings";
    const ui::Response chevron =
        view_glyph(ui, kChevron, kChevronSize, ui::widget_id("chevron"), v.weak_text(), "\u203A");
    if (chevron.hovered) ui.set_cursor(ui::CursorShape::PointingHand);
    // Has to run in the same id scope as BeginPopup below, because ImGui resolves a popup name
    // against the id stack.
    ui::toggle_popup(chevron, popup);
    {
      ui::BaseStyleScope base;  // not the header's own spacing
      if (ImGui::BeginPopup(popup.c_str())) {
        sibling_menu(host, ui, frame, NodeKey{crumb.node, crumb.source});
        ImGui::EndPopup();
      }
    }
    ImGui::SameLine(0, 2);
    // The last crumb is drawn as plain text and does not react: of three crumbs, index 2 is the
    // last and only 0 and 1 can be clicked.
    const bool last = i + 1 == list.size();
    if (view_text(ui, crumb.name, ui::widget_id("crumb"), last ? v.text() : v.hyperlink, !last).clicked && !last) {
      crumb_action(host, ui, frame, NodeKey{crumb.node, crumb.source});
      acted = true;
    }
    ImGui::PopID();
  }
}

}  // namespace

void crumb_action(AppHost& host, ui::UiContext& ui, const ViewFrame& frame, NodeKey crumb) {
  RenderContext& app = host.as_any();
  // In the list and in search a crumb becomes the new root of what is listed; the other views keep
  // their root and move the focus.
  if (frame.inputs.view_mode == ViewMode::List || frame.inputs.search_mode()) {
    set_view_root(app, crumb);
    ui.request_repaint();
  } else {
    host.focus_node_if_loaded(ui, crumb.node, crumb.source);
  }
}

bool show_view_header(AppHost& host, ui::UiContext& ui, const ViewFrame& frame, NodeId node) {
  bool acted = false;
  const std::optional<NodeCrumbs> crumbs = header_crumbs(frame, node);
  const bool zoom_out = header_zoom_out_available(frame.inputs, node);
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  // Taken before the child windows move the cursor, since the border line at the end is placed
  // from the same screen position.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Filled before the children are drawn so that it lies beneath them; both children have no
  // background of their own and let it show through.
  list->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + kViewHeaderHeight), v.faint_background.to_imu32());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  if (ImGui::BeginChild("##view_header", ImVec2(width, kViewHeaderHeight), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                            ImGuiWindowFlags_NoScrollWithMouse)) {
    // Centres the button in the row: a frame height of 20 gives (28 - 20) / 2 = 4 above it.
    ImGui::SetCursorPos(ImVec2(10, (kRowHeight - ImGui::GetFrameHeight()) * 0.5f));
    header_zoom_out(host, ui, zoom_out, acted);
    ImGui::SameLine();
    const float left = ImGui::GetCursorPosX();
    ImGui::SetCursorPosY(0);
    // A path wider than the strip scrolls; its scroll bar stays below the
    // crumbs' line, thin enough not to run over their text.
    const float text_top = (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f;
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, std::max(2.0f, std::floor(text_top) - 1));
    // The crumbs get what is left of the button, less a margin of 10 on the right: width 400 with
    // left at 40 leaves 350. The lower bound matters in a narrow window, as ImGui reads a negative
    // size as a distance from the far edge.
    if (ImGui::BeginChild("##crumbs", ImVec2(std::max(0.0f, width - left - 10), kRowHeight), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_HorizontalScrollbar |
                              ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::SetCursorPosY(text_top);
      breadcrumb_row(host, ui, frame, crumbs, acted);
    }
    // ImGui wants EndChild whatever BeginChild returned, so it stands outside the condition, as
    // does the outer one.
    ImGui::EndChild();
    ImGui::PopStyleVar();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // Half a pixel up, so that the line of width 1 falls on the strip's last pixel row instead of
  // straddling its edge.
  const float bottom = origin.y + kViewHeaderHeight - 0.5f;
  list->AddLine(ImVec2(origin.x, bottom), ImVec2(origin.x + width, bottom),
                v.noninteractive.border.color.to_imu32(), 1.0f);
  return acted;
}

}  // namespace qv
