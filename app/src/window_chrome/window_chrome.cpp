/*
 * Draws the application's window frame as one ImGui window over the whole main viewport, with the
 * bar, side panels and central view as child areas in it. draw_window_frame first settles the
 * state and extent of the side panels in panel_frames, then walks the slots in a fixed order while
 * a PanelCarver hands out the space, and the central area gets what is left. While that runs, the
 * carver is reachable through a temporary LayoutState, which lets slot hooks claim strips through
 * bottom_panel. Panel sizes live in the UI memory: resize_edge writes them and panel_frames reads
 * them on a later frame. draw_resize_zones is separate and adds the grab areas at the window's
 * border.
 */
#include "app/window_chrome/window_chrome.hpp"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv {
namespace {

using ui::Rect;

// draw_window_frame stores its LayoutState under this key and removes it before returning;
// bottom_panel looks it up.
constexpr uint64_t layout_key = 0x71760000'000000C1ull;
// The height the fullscreen top bar's content took in the last frame.
constexpr uint64_t fullscreen_bar_key = 0x71760000'000000C2ull;
// The fullscreen top bar is as tall as its content, never below this.
constexpr float fullscreen_bar_min = 20;

// Holds a plain pointer to a carver on draw_window_frame's stack, so it must not be used after
// that call ends.
struct LayoutState {
  PanelCarver* carver = nullptr;
  ui::Color central_fill;
};

ImVec2 min_of(const Rect& r) { return ImVec2(r.x0, r.y0); }
ImVec2 max_of(const Rect& r) { return ImVec2(r.x1, r.y1); }

// A child area at `r` filled with `fill`; `body` draws inside it.
void panel_at(std::string_view id, const Rect& r, ui::Color fill, ImVec2 padding, const std::function<void()>& body) {
  // ImGui reads a child size of 0 as "use the remaining space", so an empty rectangle has to be
  // dropped here. body does not run in that case.
  if (r.width() <= 0 || r.height() <= 0) return;
  ImGui::SetCursorScreenPos(min_of(r));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, fill.to_imu32());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0);
  // BeginChild needs a terminated string, which a string_view does not promise.
  const std::string name(id);
  if (ImGui::BeginChild(name.c_str(), ImVec2(r.width(), r.height()), false,
                        ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoSavedSettings)) {
    body();
  }
  // EndChild has to follow BeginChild even when that returned false and body was skipped.
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}

// A menu entry, described as a menu item; whether it was chosen.
bool menu_entry(ui::UiContext& ui, const char* label) {
  // The item queries below refer to the last submitted item, so nothing may be drawn between this
  // call and them.
  const bool chosen = ImGui::MenuItem(label);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ui.a11y().describe(ImGui::GetItemID(), ui::Role::MenuItem, label, Rect{a.x, a.y, b.x, b.y},
                     ui::WidgetState{ImGui::IsItemHovered(), false, true, false});
  return chosen;
}

void window_menu(ui::UiContext& ui) {
  // Read once, so that the entry's label and its action agree.
  const bool maximized = ui.viewport_state().maximized;
  if (menu_entry(ui, "Minimize")) ui.viewport().minimize();
  if (menu_entry(ui, maximized ? "Restore" : "Maximize")) ui.viewport().set_maximized(!maximized);
  ImGui::Separator();
  if (menu_entry(ui, "Close")) ui.viewport().close();
}

void window_menu_button(Application& app, ui::UiContext& ui, const Rect& r) {
  const uint32_t id = ui::widget_id("window_menu_button");
  ui::Response resp = ui::interact(ui, r, id, ui::SenseClick | ui::SenseFocus);
  ui.a11y().describe(id, ui::Role::Button, "Window menu", r, ui::WidgetState{resp.hovered, resp.has_focus, true, false});
  const float ppp = ui.viewport_state().pixels_per_point;
  const GlTexture& texture = app.icon_cache().texture(ppp);
  const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
  // Rounds to whole physical pixels so the icon is not blurred by falling between them. At 1.5
  // pixels per point, 10.3 becomes 15.45, then 15, and returns as 10.
  auto snap = [ppp](float v) { return std::round(v * ppp) / ppp; };
  if (!texture.empty())
    ImGui::GetWindowDrawList()->AddImage(texture.id(), ImVec2(snap(cx - 10), snap(cy - 10)),
                                         ImVec2(snap(cx + 10), snap(cy + 10)));
  // Below the icon, clear of the window's rounded edge and inside it, with
  // the menus' own padding rather than the bar's none.
  ui::toggle_popup(resp, "##window_menu");
  ui::BaseStyleScope base;
  ui::place_popup_inside_window("##window_menu", r.x0 + 4, r.y1);
  // Unlike EndChild, EndPopup may be called only when its Begin returned true.
  if (ImGui::BeginPopup("##window_menu")) {
    window_menu(ui);
    ImGui::EndPopup();
  }
}

// rects must run from left to right as minimize, maximize, close, the order title_bar_layout fills
// them in; icons, labels and actions share that index.
void caption_buttons(ui::UiContext& ui, const std::array<Rect, 3>& rects, const ui::ThemeVisuals& v) {
  const bool maximized = ui.viewport_state().maximized;
  const ui::Icon icons[3] = {ui::icons::minimize, maximized ? ui::icons::restore : ui::icons::maximize,
                             ui::icons::close};
  const char* labels[3] = {"Minimize", maximized ? "Restore" : "Maximize", "Close"};
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImGui::PushID("caption_buttons");
  for (int i = 0; i < 3; ++i) {
    const Rect& r = rects[i];
    // The id stays "maximize" even while the label says "Restore", so the button keeps its
    // identity when the window state flips.
    const uint32_t id = ImGui::GetID(i == 0 ? "minimize" : i == 1 ? "maximize" : "close");
    ui::Response resp = ui::interact(ui, r, id, ui::SenseClick | ui::SenseFocus);
    ui.a11y().describe(id, ui::Role::Button, labels[i], r, ui::WidgetState{resp.hovered, resp.has_focus, true, false});
    ui::Color glyph = v.text();
    // The close button gets a fixed red with a white glyph in either theme; the other two take
    // their hover colours from the theme.
    if (resp.hovered && i == 2) {
      list->AddRectFilled(min_of(r), max_of(r), ui::faded(ui::Color::rgb(196, 43, 28)));
      glyph = ui::Color::rgb(255, 255, 255);
    } else if (resp.hovered) {
      list->AddRectFilled(min_of(r), max_of(r), ui::faded(v.hovered.button_fill));
      glyph = v.active.foreground.color;
    }
    const float side = i == 2 ? 16 : 12;
    const float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
    ui::paint_icon(ui, list, Rect{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2}, icons[i], glyph, side,
                   0);
    if (resp.clicked) {
      if (i == 0) ui.viewport().minimize();
      if (i == 1) ui.viewport().set_maximized(!maximized);
      if (i == 2) ui.viewport().close();
    }
  }
  ImGui::PopID();
}

// Draws the bar's content, the entries centred on a row of `row_height`;
// answers the height the entries took.
float title_bar(Application& app, ui::UiContext& ui, const Rect& bar, const Rect& content, const ui::ThemeVisuals& v,
                float row_height) {
  const bool fullscreen = ui.viewport_state().fullscreen;
  // The drag area spans the whole bar and is submitted before the buttons and entries; its
  // response is acted on at the end. In fullscreen it stays empty, so the bar neither moves nor
  // maximizes the window.
  std::optional<ui::Response> drag;
  if (!fullscreen) drag = ui::interact(ui, bar, ui::widget_id("title_bar_drag"),
                                       ui::SenseClick | ui::SenseDrag | ui::SenseBackground);
  const TitleBarLayout layout = title_bar_layout(bar, content, fullscreen, app.icon_cache().available());
  if (layout.window_menu) window_menu_button(app, ui, *layout.window_menu);
  if (layout.has_captions) caption_buttons(ui, layout.captions, v);
  float used = 0;
  if (layout.content.width() > 0) {
    ImGui::PushClipRect(min_of(layout.content), max_of(layout.content), true);
    // Centres the row in the content: from 8 to 32 with a row of 20, the entries start at 20 - 10
    // = 10.
    const float y = (layout.content.y0 + layout.content.y1) * 0.5f - row_height * 0.5f;
    ImGui::SetCursorScreenPos(ImVec2(layout.content.x0, y));
    bool first = true;
    for (const auto& entry : app.registrations().top_bar_entries) {
      if (!first) ImGui::SameLine();
      first = false;
      // The entry's id scopes its widgets, so two entries may use the same labels inside.
      ImGui::PushID(entry.id.c_str());
      // The group turns whatever the entry draws into one item, which makes SameLine place the
      // next entry beside it and lets GetItemRectSize below measure it as a whole.
      ImGui::BeginGroup();
      entry.show(app.context(), ui);
      ImGui::EndGroup();
      ImGui::PopID();
      used = std::max(used, ImGui::GetItemRectSize().y);
    }
    ImGui::PopClipRect();
  }
  // A move also requires the left button to be down still, as the drag would otherwise have ended
  // before the move began.
  if (drag) {
    // Title-bar interaction.
    if (drag->drag_started && ImGui::IsMouseDown(ImGuiMouseButton_Left)) ui.viewport().start_move();
    if (drag->double_clicked) ui.viewport().set_maximized(!ui.viewport_state().maximized);
  }
  return used;
}

// The inner edge of an open panel resizes it (never below its minimum).
void resize_edge(ui::UiContext& ui, const Rect& r, PanelSide side, uint32_t id, float size, float min_size) {
  // The grab strip is 6 points thick and lies half on either side of the inner edge: right for a
  // left panel, left for a right panel, top for a bottom panel.
  const Rect edge = side == PanelSide::Left    ? Rect{r.x1 - 3, r.y0, r.x1 + 3, r.y1}
                    : side == PanelSide::Right ? Rect{r.x0 - 3, r.y0, r.x0 + 3, r.y1}
                                               : Rect{r.x0, r.y0 - 3, r.x1, r.y0 + 3};
  // The plain id is the key of the stored size; the altered one gives the edge an interaction id
  // of its own.
  ui::Response e = ui::interact(ui, edge, id ^ 0xED6Eu, ui::SenseDrag | ui::SenseClick);
  if (e.hovered || e.held)
    ui.set_cursor(side == PanelSide::Bottom ? ui::CursorShape::ResizeNorth : ui::CursorShape::ResizeEast);
  if (e.dragging) {
    // The sign is turned so that a positive delta grows the panel. A right panel of 300 dragged by
    // -20 becomes 320.
    const float delta = side == PanelSide::Left ? e.drag_dx : side == PanelSide::Right ? -e.drag_dx : -e.drag_dy;
    ui.memory().set(id, static_cast<double>(std::max(min_size, size + delta)));
  }
}

// Thickness of the strip that a closed but available panel leaves at its side, from which it can
// be pulled open. Panels with a collapsed view do not use it.
constexpr float closed_strip = 5;

// Per registered side panel, this frame: its state, its animation and the
// extent it is drawn at (left and right panels give way to the central area).
struct PanelFrame {
  bool available = false;
  bool open = false;
  // The stored or default size when fully open, before animation and fitting.
  float size = 0;
  // Animation progress, 0 when closed and 1 when fully open.
  float t = 0;
  // The space to carve, where 0 means nothing is drawn. It stays 0 for panels with a collapsed
  // view, whose height side_panels works out.
  float extent = 0;
  bool stacked = false;  // shares a column with the other stacked panels of its side
};

// Runs before anything is drawn because the left and right panels compete for the same width and
// have to be fitted together. The result has the same indices as the registered side panels, and
// side_panels relies on that.
std::vector<PanelFrame> panel_frames(Application& app, ui::UiContext& ui, float window_width) {
  RenderContext& ctx = app.context();
  const auto& panels = app.registrations().side_panels;
  std::vector<PanelFrame> out(panels.size());
  std::vector<SidePanelAsk> asks;
  std::vector<size_t> sideways;
  for (size_t i = 0; i < panels.size(); ++i) {
    const SidePanelEntry& p = panels[i];
    PanelFrame& f = out[i];
    // A panel without these callbacks counts as available and open.
    f.available = p.is_available ? p.is_available(ctx) : true;
    f.open = p.is_open ? p.is_open(ctx) : true;
    const uint32_t id = ui::widget_id(p.id);
    f.size = static_cast<float>(ui.memory().get<double>(id).value_or(p.default_size));
    if (p.show_collapsed) {
      // Bottom only; its extent is worked out while drawn. Unavailable, it
      // is not drawn and its animation rests where it was.
      if (f.available) f.t = ui.animate_bool(id ^ 0xA11A0001u, f.open);
      continue;
    }
    // Losing availability plays the closing animation, just as closing does.
    f.t = ui.animate_bool(id ^ 0xA11A0001u, f.open && f.available);
    // With size 300 and t = 0.5 the extent is 150. At t = 0 an available panel keeps its strip and
    // an unavailable one takes no space.
    f.extent = f.t > 0 ? std::round(f.size * f.t) : f.available ? closed_strip : 0;
    if (p.side == PanelSide::Bottom || f.extent <= 0) continue;
    sideways.push_back(i);
    // An opening panel asks for no more than its current extent, yet reports its full minimum for
    // the stacking decision, so that decision does not wait for the animation to widen it. A
    // closed strip has its extent as its minimum and column -1, which keeps it out of stacking.
    const bool shown = f.t > 0;
    asks.push_back(SidePanelAsk{f.extent, shown ? std::min(p.min_size, f.extent) : f.extent,
                                shown ? p.min_size : f.extent, shown ? static_cast<int>(p.side) : -1});
  }
  const SidePanelFit fitted = fit_side_panel_columns(asks, window_width);
  // asks holds just the left and right panels that take space, so sideways maps its positions back
  // to panel indices. Bottom panels keep the extent computed above.
  for (size_t k = 0; k < sideways.size(); ++k) {
    out[sideways[k]].extent = fitted.widths[k];
    out[sideways[k]].stacked = fitted.stacked[k];
  }
  return out;
}

void side_panels(Application& app, ui::UiContext& ui, PanelCarver& carver, PanelSide side, ui::Color fill,
                 std::span<const PanelFrame> frames) {
  RenderContext& ctx = app.context();
  const auto& panels = app.registrations().side_panels;
  // Stacked panels share one column, top to bottom in their order, each as
  // high as its share of how far they are open.
  std::optional<Rect> column;
  // The total must be known before the first stacked panel is placed, hence the separate pass.
  float stacked_weight = 0, stacked_above = 0;
  for (size_t i = 0; i < panels.size(); ++i)
    if (panels[i].side == side && frames[i].stacked) stacked_weight += frames[i].t;
  for (size_t i = 0; i < panels.size(); ++i) {
    const SidePanelEntry& p = panels[i];
    if (p.side != side) continue;
    const PanelFrame& f = frames[i];
    const bool available = f.available;
    const bool open = f.open;
    const bool collapsible = static_cast<bool>(p.show_collapsed);
    // Without a collapsed view being available the panel takes no space at all.
    if (collapsible && !available) continue;
    const uint32_t id = ui::widget_id(p.id);
    const float size = f.size;
    const float t = f.t;
    // Starts equal to open, so set_open is called below only when this frame's input asks for a
    // change.
    bool asked = open;
    // Strips come off the outside first, so panels registered earlier lie nearer the window's
    // edge.
    auto take = [&](float extent) {
      switch (side) {
        case PanelSide::Left: return carver.take_left(extent);
        case PanelSide::Right: return carver.take_right(extent);
        case PanelSide::Bottom: return carver.take_bottom(extent);
      }
      return Rect{};
    };
    if (collapsible) {
      // Fully closed: the collapsed panel. Otherwise the expanded panel,
      // growing from the collapsed height while it animates.
      const float collapsed = head_height();
      if (t <= 0) {
        panel_at(p.id + "##collapsed", take(collapsed), fill, ImVec2(0, 0), [&] { p.show_collapsed(ctx, ui); });
      } else {
        // With a collapsed height of 30, a size of 230 and t = 0.5 this takes 130. The max keeps a
        // stored size below the collapsed height from shrinking the panel under it.
        const Rect r = take(collapsed + std::round(std::max(0.0f, size - collapsed) * t));
        panel_at(p.id, r, fill, ImVec2(0, 0), [&] { p.show(ctx, ui); });
        // Resizing waits for the end of the animation, since until then the drawn height is not
        // the panel's size.
        if (t >= 1) resize_edge(ui, r, side, id, size, p.min_size);
      }
    } else if (t > 0) {
      Rect r;
      if (f.stacked && stacked_weight > 0) {
        // The first stacked panel carves the column and the later ones reuse it; carving again
        // would take the width twice.
        if (!column) column = take(f.extent);
        const float h = column->height();
        // Weights of 1 and 0.5 in a column 300 high give 0 to 200 and 200 to 300. Neighbours round
        // the same boundary, so no gap opens between them.
        r = Rect{column->x0, column->y0 + std::round(h * stacked_above / stacked_weight), column->x1,
                 column->y0 + std::round(h * (stacked_above + t) / stacked_weight)};
        // A point of the frame's colour between two stacked panels.
        if (stacked_above > 0) r.y0 = std::min(r.y1, r.y0 + 1);
        stacked_above += t;
      } else {
        r = take(f.extent);
      }
      panel_at(p.id, r, fill, ImVec2(6, 6), [&] { p.show(ctx, ui); });
      // A panel that gives way is resized from the width it is drawn at.
      if (t >= 1) resize_edge(ui, r, side, id, std::min(size, f.extent), p.min_size);
    } else if (available) {
      // The closed strip: a double click opens the panel, as does a drag towards the window's
      // middle that is longer than the panel's minimum size.
      const Rect r = take(f.extent);
      ui::Response s = ui::interact(ui, r, id ^ 0x5791u, ui::SenseDrag | ui::SenseClick);
      if (s.hovered || s.held)
        ui.set_cursor(side == PanelSide::Left    ? ui::CursorShape::ResizeEast
                      : side == PanelSide::Right ? ui::CursorShape::ResizeWest
                                                 : ui::CursorShape::ResizeNorth);
      if (s.double_clicked) asked = true;
      if (s.dragging) {
        const ImVec2 d = ImGui::GetMouseDragDelta(ImGuiMouseButton_Left);
        // Positive means away from the panel's own side of the window. For a left panel with a
        // minimum of 200, moving right by 201 opens it.
        const float inward = side == PanelSide::Left ? d.x : side == PanelSide::Right ? -d.x : -d.y;
        if (inward > p.min_size) asked = true;
      }
    }
    // asked can only have turned from false to true, so this call opens panels and does not close
    // them. The frames were computed beforehand, so the change shows in a later frame.
    if (available && asked != open && p.set_open) p.set_open(ctx, asked);
  }
}

void central_area(Application& app, ui::UiContext& ui, const Rect& r, ui::Color fill) {
  RenderContext& ctx = app.context();
  const auto& regs = app.registrations();
  // With nothing to show, the child is skipped too and the window's own fill stays visible.
  if (regs.central_views.empty() && !regs.central_fallback) return;
  panel_at("##central", r, fill, ImVec2(0, 0), [&] {
    for (const auto& view : regs.central_views) {
      // The first active view in registration order wins. The return leaves the lambda, so
      // panel_at still closes its child area.
      if (view.is_active(ctx)) {
        view.show(ctx, ui);
        return;
      }
    }
    if (regs.central_fallback) (*regs.central_fallback)(ctx, ui);
  });
}

// Hooks of one slot run in registration order, which is also the order in which their bottom_panel
// calls take space.
void slot_hooks(Application& app, ui::UiContext& ui, PanelSlot slot) {
  for (const auto& hook : app.registrations().slot_hooks)
    if (hook.slot == slot) hook.draw(app.context(), ui);
}

}  // namespace

// Also the height of a collapsed panel in side_panels. It follows the current font and frame
// padding: a 13-point font with 3 points of padding gives 19 + 10 = 29.
float head_height() { return ImGui::GetFrameHeight() + 10; }

// Call once the ImGui frame has begun. The steps depend on their order: the layout state is
// published before hooks run, the panel frames are computed before space is carved, and the state
// is removed while the carver still exists.
void draw_window_frame(Application& app, ui::UiContext& ui) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  const ui::ViewportState& vs = ui.viewport_state();
  const bool square = vs.maximized || vs.fullscreen;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const Rect area{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::Begin("##window_frame", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  // Popped right after Begin, which has already taken the values, so that windows and children
  // opened later do not inherit them.
  ImGui::PopStyleVar(3);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // The window has no background of its own, so the fill is drawn here, with rounded corners
  // unless the window is maximized or fullscreen.
  list->AddRectFilled(min_of(area), max_of(area), ui::faded(v.panel_fill), square ? 0 : 8);

  const ui::Color side_fill = v.extreme_background;
  const ui::Color central_fill = v.extreme_background;
  PanelCarver carver(area);
  auto state = std::make_shared<LayoutState>(LayoutState{&carver, central_fill});
  ui.temp().set<LayoutState>(layout_key, state);
  const auto& regs = app.registrations();
  const std::vector<PanelFrame> frames = panel_frames(app, ui, area.width());
  // The order fixes the geometry: the top bar spans the full width, left and right panels take the
  // full height below it, and bottom panels lie between them.
  for (PanelSlot slot : {PanelSlot::Top, PanelSlot::AfterTop, PanelSlot::Left, PanelSlot::Right, PanelSlot::Bottom,
                         PanelSlot::Central, PanelSlot::AfterCentral}) {
    if (slot == PanelSlot::Top && !regs.top_bar_entries.empty()) {
      const bool fullscreen = vs.fullscreen;
      const ImVec2 margin = ImGui::GetStyle().WindowPadding;
      // Fullscreen: as tall as what the entries took last frame (one control
      // height before the first), at least 20 points, without a maximum.
      const std::shared_ptr<float> used = ui.temp().get<float>(fullscreen_bar_key);
      const float row = fullscreen && used ? std::max(*used, 1.0f) : ImGui::GetFrameHeight();
      // With a vertical margin of 8, entries 24 high give 40, while a row of 1 gives 18 and is
      // raised to 20.
      const float fullscreen_height = std::max(fullscreen_bar_min, row + 2 * margin.y);
      const Rect bar = carver.take_top(fullscreen ? fullscreen_height : title_bar_height);
      // The two modes get separate id scopes, so the bar's child area and widgets do not share
      // state between them.
      ImGui::PushID(fullscreen ? "top_bar_fullscreen" : "top_bar");
      panel_at("##top_bar", bar, v.panel_fill, ImVec2(0, 0), [&] {
        const Rect content{bar.x0 + margin.x, bar.y0 + margin.y, bar.x1 - margin.x, bar.y1 - margin.y};
        const float took = title_bar(app, ui, bar, content, v, row);
        // Measured now and used for the bar's height next frame, because the bar is carved before
        // its entries are drawn.
        if (fullscreen) ui.temp().set<float>(fullscreen_bar_key, std::make_shared<float>(took));
      });
      ImGui::PopID();
    }
    if (slot == PanelSlot::Central) central_area(app, ui, carver.remaining(), central_fill);
    // Hooks run before the side panels of the same slot, so a strip that a Bottom hook claims lies
    // below the bottom side panels.
    slot_hooks(app, ui, slot);
    if (slot == PanelSlot::Left) side_panels(app, ui, carver, PanelSide::Left, side_fill, frames);
    if (slot == PanelSlot::Right) side_panels(app, ui, carver, PanelSide::Right, side_fill, frames);
    if (slot == PanelSlot::Bottom) side_panels(app, ui, carver, PanelSide::Bottom, central_fill, frames);
  }
  // The carver dies with this function, so its pointer must not stay in the temporary store.
  ui.temp().remove(layout_key);
  if (!square) list->AddRect(min_of(area), max_of(area), ui::faded(v.window_border.color), 8, 0, 1);
  ImGui::End();
}

void draw_resize_zones(ui::UiContext& ui) {
  const ui::ViewportState& vs = ui.viewport_state();
  // A maximized or fullscreen window offers no edges to drag.
  if (vs.maximized || vs.fullscreen) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const Rect area{vp->Pos.x, vp->Pos.y, vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y};
  for (const ResizeZone& zone : resize_zones_of(area)) {
    // Indexed by the numeric value of ResizeDirection, so the names have to follow the enum's
    // order. They form the window names and widget ids, which must differ between zones.
    const char* names[] = {"North", "South", "East", "West", "NorthEast", "SouthEast", "NorthWest", "SouthWest"};
    const char* name = names[static_cast<int>(zone.direction)];
    ImGui::SetNextWindowPos(min_of(zone.rect));
    ImGui::SetNextWindowSize(ImVec2(zone.rect.width(), zone.rect.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // ImGui's usual minimum window size is larger than these strips and would make them cover part
    // of the content.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    const std::string window = std::string("##resize_") + name;
    ImGui::Begin(window.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleVar(3);
    ui::Response r = ui::interact(ui, zone.rect, ui::widget_id(name), ui::SenseDrag | ui::SenseClick);
    if (r.hovered || r.held) ui.set_cursor(zone.cursor);
    if (r.drag_started && ImGui::IsMouseDown(ImGuiMouseButton_Left)) ui.viewport().start_resize(zone.direction);
    ImGui::End();
  }
}

// Works only while draw_window_frame is running, typically from a slot hook; at other times it
// returns without calling body. Successive calls stack upwards, as each takes its strip from the
// bottom of what is left. With no height left, body does not run either.
void bottom_panel(ui::UiContext& ui, std::string_view id, float height, const std::function<void()>& body) {
  auto state = ui.temp().get<LayoutState>(layout_key);
  if (state == nullptr || state->carver == nullptr) return;
  const Rect r = state->carver->take_bottom(height);
  panel_at(id, r, state->central_fill, ImVec2(8, 2), body);
}

}  // namespace qv
