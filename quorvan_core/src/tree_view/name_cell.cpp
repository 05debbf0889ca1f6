/*
 * Paints the Name cell of a tree row: an icon and name, or a location label, with hash and folder
 * status beside it. paint_name_cell takes a hover response for the whole cell, lets
 * name_cell_slots divide the width and paints each part into its own slot. Clicks on the hash icon
 * or a link are not acted on here; they are left in the context's temporary data.
 * take_hash_icon_response and take_link_target hand them over and remove them, so they must run
 * after the painting whose click they are to see.
 */
#include "quorvan_core/tree_view/name_cell.hpp"

#include <imgui.h>

#include <cmath>
#include <string>

#include "app_fs/view_model/name_cell_layout.hpp"
#include "fsutils/format.hpp"
#include "l10n/messages.hpp"
#include "quorvan_core/location_label_widget.hpp"
#include "quorvan_core/tree_view/tree_cells.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv::ui {
namespace {

// Temporary-data keys of the two hand-offs.
constexpr uint64_t kHashIconResponseKey = 0x6861736869636f6eull;  // "hashicon"
constexpr uint64_t kLinkTargetKey = 0x6c696e6b74617267ull;        // "linktarg"

constexpr float kSlot = 16;
constexpr float kIconSpacing = 4;

constexpr Icon kFolderIcon{icons::folder.glyph, true};
constexpr Icon kHashPendingIcon{icons::hash_pending.glyph, true};
constexpr Icon kHashIcon{icons::fingerprint.glyph, true};
constexpr Icon kWarningIcon{icons::warning.glyph, true};

// Rounds to the nearest 1/32, so 4 stays 4 and 0.1 becomes 3/32 = 0.09375.
float snapped(float s) { return std::round(s * 32) / 32; }

// Keeps the left and right edges of r and takes top and bottom from the cell, which is why callers
// pass 0 for both y values.
Rect with_y(Rect r, const CellArea& cell) { return Rect{r.x0, cell.rect().y0, r.x1, cell.rect().y1}; }

void paint_hash_badge(UiContext& ui, const ThemeVisuals& v, Rect rect, const HashStatusView& hash) {
  Color color = v.weak_text();
  if (hash.badge == 1) color = Color::rgb(kBadgeGreen[0], kBadgeGreen[1], kBadgeGreen[2]);
  if (hash.badge == 2) color = v.error_text;
  if (hash.badge == 3) color = v.warning_text;
  paint_icon(ui, ImGui::GetWindowDrawList(), rect, icons::hash_badge, color, kSlot, 0);
  hover_text(interact(ui, rect, widget_id("hash_badge"), SenseHover), hash.hover);
}

void paint_hash_icon(UiContext& ui, Rect rect, const HashStatusView& hash, const std::string& name) {
  ImGui::PushClipRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), true);
  const auto bytes = hash_icon_color(hash, ImGui::GetTime());
  // The pulsing colour depends on the time, so it would stand still between other repaints if no
  // further frame were asked for.
  if (hash.pulsing) ui.request_repaint();
  paint_icon(ui, ImGui::GetWindowDrawList(), rect, hash.icon == 0 ? kHashPendingIcon : kHashIcon,
             Color{bytes[0], bytes[1], bytes[2], bytes[3]}, kSlot, 0);
  ImGui::PopClipRect();
  Response r = interact(ui, rect, widget_id("hash_icon"), SenseClick);
  hover_text(r, hash.hover);
  ui.a11y().describe(r.id, Role::Button, l10n::tr("menu-hashing") + ": " + name, rect, WidgetState{r.hovered});
  // The row's context menu learns that the icon was used.
  if (r.clicked || r.secondary_clicked) ui.temp().set<Response>(kHashIconResponseKey, std::make_shared<Response>(r));
}

void paint_folder_status(UiContext& ui, const ThemeVisuals& v, Rect rect, FolderStatus status) {
  // The order must follow the numeric values of FolderStatus, because the value is the index. Each
  // pair shares an icon, and its odd member is drawn at half strength: 3 gives the
  // incomplete-descendants text with a faint warning icon. A value of 6 or more paints nothing.
  static constexpr const char* kHover[] = {"tree-folder-scanning",   "tree-descendants-scanning",
                                           "tree-folder-incomplete", "tree-descendants-incomplete",
                                           "tree-folder-pending",    "tree-descendants-pending"};
  const auto index = static_cast<size_t>(status);
  if (index >= std::size(kHover)) return;
  const bool half = index % 2 == 1;
  ImGui::PushClipRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), true);
  // Scales the current alpha instead of replacing it: a row already drawn at 0.8 gets 0.4 here.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (half ? 0.5f : 1.0f));
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (index <= 1) {
    const float cy = (rect.y0 + rect.y1) / 2;
    ImGui::SetCursorScreenPos(ImVec2(rect.x0 + 2, cy - 6));
    spinner(ui, 12);
  } else if (index <= 3) {
    paint_icon(ui, list, rect, kWarningIcon, v.warning_text, kSlot, 0);
  } else {
    paint_icon(ui, list, rect, icons::hourglass, v.text(), kSlot, 0);
  }
  ImGui::PopStyleVar();
  ImGui::PopClipRect();
  hover_text(interact(ui, rect, widget_id("folder_status"), SenseHover), l10n::tr(kHover[index]));
}

Color entry_icon_color(const ThemeVisuals& v, const RowRenderContext& row) {
  if (row.color_key) {
    const Palette palette = chart_palette(v.dark_mode, v.panel_fill);
    // The remainder keeps a large key inside the palette: with 8 colours, key 10 takes colour 2. A
    // colour key wins over the folder, file and archive colours.
    return palette.colors[*row.color_key % palette.colors.size()];
  }
  if (!row.is_file) return v.active.fill;
  return row.is_archive ? v.active.foreground.color : v.text();
}

// A row with a location label gets the label and perhaps its free space, and returns before the
// icon, link and skip text are reached. Each return has to pop the clip rectangle pushed at the
// top, or it would stay on for later drawing.
void paint_name_content(UiContext& ui, const ThemeVisuals& v, Rect rect, const RowRenderContext& row) {
  ImGui::PushClipRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1, rect.y1), true);
  CellArea area(rect, false, ImGui::GetStyle().ItemSpacing.x);
  const RichText name = label_widget(v, row.name, row.name_highlights, cell_text_color(v, row.hidden), row.italic,
                                     row.removed);
  if (row.location_label) {
    RichText free_text;
    std::string free_words;
    float reserve = 0;
    if (row.free_space) {
      TextFormat small;
      small.size = FontSet::text_style_size(TextStyle::Body) * 0.85f;
      small.color = v.weak_text();
      free_words = l10n::tr("tree-free-space", {{"space", format_size(*row.free_space,
                                                                      static_cast<SizeFormat>(row.size_format),
                                                                      row.size_base_1000)}});
      free_text.append(free_words, small);
      FontMeasure measure(ui.fonts());
      // Room set aside so that a long label gives way before the free-space text does: with 300
      // available, a text of 80 and a spacing of 8, the reserve is 92 and the label may take 208.
      reserve = layout_rich_text(free_text, measure).width + area.spacing() + kIconSpacing;
    }
    LocationLabel label = *row.location_label;
    label.max_width = std::max(0.0f, area.available() - reserve);
    location_label_widget(ui, area, label, widget_id("root_label"), &name);
    if (row.free_space) {
      area.skip(snapped(kIconSpacing) - area.spacing());
      const Response r = cell_label(ui, area, free_text, widget_id("free_space"));
      ui.a11y().describe(widget_id("free_space"), Role::Label, free_words, r.rect, WidgetState{r.hovered});
    }
    ImGui::PopClipRect();
    return;
  }
  const Icon& icon = row.is_archive ? icons::archive : row.is_file ? icons::file : kFolderIcon;
  const Rect icon_rect = area.place(kSlot, kSlot);
  paint_icon(ui, ImGui::GetWindowDrawList(), icon_rect, icon, entry_icon_color(v, row), kSlot, 0);
  // Swaps the style's spacing for kIconSpacing; with a spacing of 8 the skip is 4 - 8 = -4, which
  // moves the cursor back.
  area.skip(snapped(kIconSpacing) - area.spacing());
  const bool link = row.skip && row.skip->link_button;
  // Ends the name early to leave room for the link. With a right edge of 620 and a spacing of 8,
  // the name stops at 592 and the link spans 600 to 616. In a narrow cell the maximum keeps the
  // name's right edge from falling left of its start.
  const float name_right = link ? std::max(area.cursor(), rect.x1 - kSlot - area.spacing() - kIconSpacing) : rect.x1;
  CellArea name_area(Rect{area.cursor(), rect.y0, name_right, rect.y1}, false, area.spacing());
  const Response name_response = cell_label(ui, name_area, name, widget_id("name"));
  // The name was placed through name_area, so area's own cursor has to be moved past it by hand
  // before any skip text is placed.
  area.skip(name_response.rect.width() + area.spacing());
  if (!row.skip) {
    ImGui::PopClipRect();
    return;
  }
  if (link) {
    // A link can be followed by a node key or by a path. With neither it senses hover alone, so it
    // takes no click or focus and is painted faded.
    const bool enabled = row.skip->link_target.has_value() || !row.skip->link_path.empty();
    const Rect link_rect = with_y(Rect{name_right + area.spacing(), 0, name_right + area.spacing() + kSlot, 0}, area);
    Response r = interact(ui, link_rect, widget_id("link"), enabled ? SenseClick | SenseFocus : SenseHover);
    if (r.hovered && enabled) ui.set_cursor(CursorShape::PointingHand);
    const Color color = enabled ? v.hyperlink : v.hyperlink.multiplied(v.disabled_alpha);
    paint_icon(ui, ImGui::GetWindowDrawList(), link_rect, icons::link, color, kSlot, 0);
    ui.a11y().describe(r.id, Role::Link, row.skip->text, link_rect, WidgetState{r.hovered, r.has_focus, enabled});
    if (enabled && r.clicked)
      ui.temp().set<LinkClick>(kLinkTargetKey,
                               std::make_shared<LinkClick>(LinkClick{row.skip->link_target, row.skip->link_path}));
  } else {
    RichText text;
    TextFormat weak;
    weak.size = FontSet::text_style_size(TextStyle::Body);
    weak.color = v.weak_text();
    text.append(row.skip->text, weak);
    cell_label(ui, area, text, widget_id("skip"));
  }
  ImGui::PopClipRect();
}

}  // namespace

void paint_name_cell(UiContext& ui, CellArea& cell, const RowRenderContext& row) {
  const ThemeVisuals v = theme_visuals(!ui.dark_mode());
  const Rect whole{cell.cursor(), cell.rect().y0, cell.rect().x1, cell.rect().y1};
  // Spans everything from the cursor to the cell's right edge. The response is kept until the end,
  // where an error text becomes the hover of the whole cell and not just of the name.
  const Response cell_response = interact(ui, whole, widget_id("name_cell"), SenseHover | SenseBackground);
  const NameCellSlots slots = name_cell_slots(whole.x0, whole.x1, kIconSpacing, row.hash_status, row.folder_status);
  if (row.hash_status) {
    if (slots.badge) paint_hash_badge(ui, v, with_y(Rect{slots.badge->left, 0, slots.badge->right, 0}, cell), *row.hash_status);
    paint_hash_icon(ui, with_y(Rect{slots.hash_icon->left, 0, slots.hash_icon->right, 0}, cell), *row.hash_status,
                    row.name);
  }
  if (slots.folder_status)
    paint_folder_status(ui, v, with_y(Rect{slots.folder_status->left, 0, slots.folder_status->right, 0}, cell),
                        row.folder_status);
  paint_name_content(ui, v, with_y(Rect{slots.name.left, 0, slots.name.right, 0}, cell), row);
  if (row.error_text) hover_text(cell_response, l10n::tr("tree-row-error-hover", {{"detail", *row.error_text}}));
}

// Returns the stored response and clears it, so a second call gives nullopt until the icon is used
// again.
std::optional<Response> take_hash_icon_response(UiContext& ui) {
  auto r = ui.temp().get<Response>(kHashIconResponseKey);
  if (!r) return std::nullopt;
  ui.temp().remove(kHashIconResponseKey);
  return *r;
}

std::optional<LinkClick> take_link_target(UiContext& ui) {
  auto k = ui.temp().get<LinkClick>(kLinkTargetKey);
  if (!k) return std::nullopt;
  ui.temp().remove(kLinkTargetKey);
  return *k;
}

}  // namespace qv::ui
