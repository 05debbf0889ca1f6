// The location rows of one group, each followed by its collapsing history
// section, and the right-hand actions of a row (the in-view box while
// hovered, else the status text; the eject button of removable drives).
#include <imgui.h>

#include <algorithm>

#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/location_actions.hpp"
#include "app_fs/sidebar/sidebar_texts.hpp"
#include "fstree/location_label.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/messages.hpp"
#include "quorvan_core/location_label_widget.hpp"
#include "sidebar_drawing.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/popup_style.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/widgets/labels.hpp"
#include "uiutils/widgets/rows.hpp"

namespace qv {
namespace {

constexpr float row_height = 28;
constexpr float gap = 4;
constexpr float slot = gap + 22;
// The glyphs of the chevron and eject buttons.
constexpr float kRowGlyph = 20;

// The window test keeps a row from reacting while another window or a popup lies over it.
bool pointer_in(ui::Rect r) {
  return ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1));
}

// The status text of a row at the small size: its glyph (saved files) and
// its width.
struct StatusText {
  std::string text;
  bool glyph = false;
};

float small_size() { return ImGui::GetFontSize() * 0.85f; }

// Has to match what show_group_locations draws: the text at the small size, plus the glyph and its
// 3 pixels, plus a gap towards the label. An empty text takes no room, not even the gap.
float status_width(const StatusText& s) {
  if (s.text.empty()) return 0;
  const float size = small_size();
  float w = gap + ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, s.text.c_str()).x;
  if (s.glyph) w += size + 3;
  return w;
}

}  // namespace

// Draws the box that puts an entry into the view or takes it out. Both the location rows and the
// history rows use it, and the caller decides when it is visible.
void sidebar_view_toggle(RenderContext& context, ui::UiContext& ui, ui::Rect rect, const SidebarEntryRef& entry) {
  const bool in_view = sidebar_entry_in_view(context, entry);
  const char* hint = in_view                                          ? "side-unload-hint"
                     : entry.kind == SidebarEntryRef::location_path ? "side-scan-add-hint"
                                                                    : "side-add-hint";
  // An entry in view can be taken out even while a file operation runs; the idle test applies only
  // to adding. An entry of another kind than the three below stays disabled.
  bool enabled = in_view;
  if (!in_view) {
    const bool idle = context.file_operation_marker == no_file_operation;
    if (entry.kind == SidebarEntryRef::live_view) enabled = idle;
    // A path that has no snapshot yet must be scanned to be added, so it has to be online as well.
    if (entry.kind == SidebarEntryRef::location_path) enabled = entry.online != 0 && idle;
    if (entry.kind == SidebarEntryRef::saved_file) enabled = sidebar_entry_enabled(context, entry, false);
  }
  ImGui::PushID("sidebar_check");
  // A live entry is named by the root path of its live view, as in history_row, so that both
  // arrive at the same id.
  const std::string_view path = entry.kind == SidebarEntryRef::live_view && entry.live ? entry.live->root_path
                                                                                       : entry.path;
  const uint32_t id = ui::widget_id(path);
  ImGui::PopID();
  const ui::Response r = ui::row_interact(ui, rect, id, in_view ? 1 : 0, enabled, l10n::tr(hint));
  if (r.clicked) toggle_entry_in_view(context, entry, in_view);
}

// For each location, reserves and draws the row, then submits its history section. Everything
// happens inside two id scopes, path and volume, which are popped at the end of each turn.
void show_group_locations(RenderContext& context, ui::UiContext& ui, const std::vector<LocationRow>& locations,
                          const LocationFocus& focus) {
  const SidebarState& state = context.state.get_or_create<SidebarState>();
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  for (const LocationRow& location : locations) {
    const std::string& path = location.key.path;
    ImGui::PushID(path.data(), path.data() + path.size());
    const std::string_view volume = location.key.volume_id ? std::string_view(*location.key.volume_id) : "";
    const uint32_t section = ui::widget_id(volume);
    // The row's scope is its (path, volume) pair. Not the section id pushed
    // as a number: that id is the path scope itself without a volume, and
    // an id hashed with itself as the seed comes out the same for every
    // row, which gave all rows one menu.
    ImGui::PushID(volume.data(), volume.data() + volume.size());
    // A location starts out expanded if one of its saved files is the current one, so that file's
    // row can be seen.
    bool default_open = false;
    if (focus.current_path)
      default_open = std::any_of(location.history.begin(), location.history.end(), [&](const SnapshotFileEntry& f) {
        return same_path(f.path.native(), *focus.current_path);
      });
    // Read before the row is drawn because the chevron shows it; collapsing_body below gets the
    // same section and default, so the two agree.
    bool open = ui::section_state(ui, section, default_open).open;
    const size_t rows = location.history.size() + (location.live ? 1 : 0);

    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const ui::Rect row{origin.x, origin.y, origin.x + width, origin.y + row_height};
    // The space is taken even when the row is out of view, which keeps later rows in place. The
    // cursor position after it is kept for the end of the row.
    ImGui::Dummy(ImVec2(width, row_height));
    const ImVec2 after_row = ImGui::GetCursorScreenPos();
    // Only the row itself is skipped when out of view. The history section below is submitted
    // regardless, as a long one can fill the view while its row is scrolled off the top.
    if (ImGui::IsRectVisible(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1))) {
      // One entry stands for the whole row: status text, box, highlight and click all refer to it.
      const SidebarEntryRef entry = primary_entry_of_location(location, context, focus.current_path);
      LocationLabel label = location_label(location.path, location.drive);  // the bytes match the drive's
      bool unsaved = entry.has_unsaved_changes(context);
      // The mark covers the saved files in the history too, so unsaved changes show even while the
      // section is closed. The loop ends at the first hit.
      for (size_t i = 0; !unsaved && i < location.history.size(); ++i)
        unsaved = SidebarEntryRef::of_file(location.history[i]).has_unsaved_changes(context);
      // Kept without the bullet for the row id and tooltip title; an id made from the marked text
      // would change, and lose its focus, as soon as unsaved changes appear.
      const std::string plain_text = label.text;
      if (unsaved) label.text = "\u2022 " + label.text;
      const std::string chevron_hint =
          location.live ? l10n::tr("side-history-live", {{"count", static_cast<double>(location.history.size())}})
                        : l10n::tr("side-history", {{"count", static_cast<double>(location.history.size())}});
      const bool current = entry.is_current(focus);
      const bool in_view = sidebar_entry_in_view(context, entry);
      const bool enabled = sidebar_entry_enabled(context, entry, in_view);
      const uint32_t row_id = ui::widget_id(plain_text);

      const ui::Rect inner{row.x0 + 6, row.y0 + 3, row.x1 - 4, row.y1 - 3};
      const float cy = (row.y0 + row.y1) / 2;
      // Keyboard focus on the row counts as hovering, so the box can be seen without a pointer.
      const bool hovered = pointer_in(row) || ui.focus().has_focus(row_id);
      StatusText status;
      if (entry.kind == SidebarEntryRef::saved_file) status = {ui::drop_isolation_marks(live_status_text(entry, focus.now, false)), true};
      const bool eject = location.drive && location.online && location.removable;
      // The chevron appears from two rows on; a single row would add little to the location row
      // above it.
      const int buttons = (eject ? 1 : 0) + (rows >= 2 ? 1 : 0);
      // Hovering swaps the status text for the box, so the wider of the two is reserved and the
      // label keeps its width. With eject, chevron and no status text this is 2 * 26 + 26 = 78.
      const float reserved = buttons * slot + std::max(slot, status_width(status));
      // In a row 260 wide the inner part is 260 - 6 - 4 = 250, which leaves 250 - 78 = 172 for the
      // icon and label. The clamp covers rows too narrow for their buttons.
      const float label_max = std::max(0.0f, inner.width() - reserved);

      ImDrawList* list = ImGui::GetWindowDrawList();
      // As in the history rows, the highlight is painted last into channel 0 and ends up beneath
      // the contents in channel 1.
      list->ChannelsSplit(2);
      list->ChannelsSetCurrent(1);
      // Right part, right to left: the box or the status text, then eject.
      float right = inner.x1;
      std::optional<ui::Rect> box_rect, eject_rect;
      const ui::Color text_color = v.text();
      if (hovered) {
        box_rect = ui::Rect{right - 22, cy - 11, right, cy + 11};
        // An entry of kind nothing gets no box, but its place is still taken, so the eject button
        // sits where it does in other hovered rows.
        if (entry.kind != SidebarEntryRef::nothing) sidebar_view_toggle(context, ui, *box_rect, entry);
        right -= 22;
      } else if (!status.text.empty()) {
        const float size = small_size();
        const ImVec2 t = ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, status.text.c_str());
        list->AddText(ImGui::GetFont(), size, ImVec2(right - t.x, cy - t.y / 2), ui::faded(text_color),
                      status.text.c_str());
        right -= t.x;
        if (status.glyph) {
          ui::paint_icon(ui, list, ui::Rect{right - 3 - size, cy - size / 2, right - 3, cy + size / 2},
                         ui::icons::history, text_color, size, 0);
          right -= size + 3;
        }
      }
      // The running right edge places the button beside what was drawn before it: on hover, an
      // inner edge of 256 moves to 234 past the box and 230 past the gap, so the button covers 208
      // to 230.
      if (eject) {
        right -= gap;
        ImGui::SetCursorScreenPos(ImVec2(right - 22, cy - 11));
        const ui::Response r = ui::icon_button(ui, ui::icons::eject, ui::widget_id("eject"), false, kRowGlyph);
        eject_rect = r.rect;
        const std::string hint = l10n::tr("side-eject-drive");
        ui.a11y().describe(r.id, ui::Role::Button, hint, r.rect, ui::WidgetState{r.hovered, r.has_focus, false, false});
        ui::hover_text(r, hint);
        right -= 22;
      }
      // Left part: the label, then the chevron.
      if (!location.drive && (location.history.empty() || !location.history.front().is_drive_root)) {
        label.icon = LocationLabel::kPathIcon;
        for (const SidebarLocation& f : state.default_favorites)
          if (same_path(f.path, path)) label.icon = f.icon;
      }
      // A label too long for its row ends with "…" (the tooltip tells it whole).
      const ui::Elided label_text = ui::elide_at_font_size(ui.fonts(), label.text, std::max(0.0f, label_max - 20));
      const ImVec2 label_size = ImGui::CalcTextSize(label_text.text.c_str());
      // This can turn negative when label_max is under 20, which is why its uses below clamp it to
      // 0.
      const float text_width = std::min(label_max - 20, label_size.x);
      const ui::Color icon_color = ui::location_icon_color(ui, label);
      std::string glyph;
      unicode::append_utf8(glyph, label.icon);
      ui::paint_icon(ui, list, ui::Rect{inner.x0, cy - 8, inner.x0 + 16, cy + 8}, ui::Icon{glyph, true}, icon_color,
                     16, 0);
      ImGui::PushClipRect(ImVec2(inner.x0 + 20, row.y0), ImVec2(inner.x0 + 20 + std::max(0.0f, text_width), row.y1),
                          true);
      list->AddText(ImVec2(inner.x0 + 20, cy - label_size.y / 2),
                    ui::faded(location.online ? v.active.foreground.color : text_color), label_text.text.c_str());
      ImGui::PopClipRect();
      if (rows >= 2) {
        // Placed right after the visible text, not at the row's edge, so it moves with the length
        // of the label.
        ImGui::SetCursorScreenPos(ImVec2(inner.x0 + 20 + std::max(0.0f, text_width) + gap, cy - 11));
        const ui::Icon& chevron = open ? ui::icons::expand_more : ui::icons::chevron_right;
        const ui::Response r = ui::icon_button(ui, chevron, ui::widget_id("chevron"), true, kRowGlyph);
        ui.a11y().describe(r.id, ui::Role::Button, chevron_hint, r.rect,
                           ui::WidgetState{r.hovered, r.has_focus, true, open});
        ui::hover_text(r, chevron_hint);
        if (r.clicked) {
          // The chevron of this frame was already chosen from the old state, so a repaint is
          // requested to show the new one.
          open = !open;
          ui::set_section_open(ui, section, open);
          ui.request_repaint();
        }
      }
      // Comes after the box, eject and chevron, which lie on top of the row and so get the pointer
      // first.
      const ui::RowResponse response = ui::list_row(ui, row, row_id, plain_text);
      list->ChannelsSetCurrent(0);
      ui::paint_row_highlight(ui, response, row, in_view, current);
      list->ChannelsMerge();
      // The buttons moved the cursor to their own places; what follows must start right below the
      // row.
      ImGui::SetCursorScreenPos(after_row);

      if (response.response.hovered) {
        // Without a saved file as primary entry there is no recorded size, so the tooltip's size
        // is left unset; it is also left unset for a drive, which is passed on instead.
        const SnapshotFileEntry* primary = entry.kind == SidebarEntryRef::saved_file ? entry.file : nullptr;
        LocationTooltip tip;
        tip.title = plain_text;
        tip.unsaved = unsaved;
        tip.path = path;
        tip.drive = location.drive ? &*location.drive : nullptr;
        if (!location.drive && primary) tip.size = primary->metadata.total_size;
        tip.item = entry;
        tip.size_format = context.size_format;
        tip.size_base_1000 = context.size_base_1000;
        ui::hover_text(response.response, location_row_tooltip_text(tip));
      }
      // The path and volume scopes are still pushed here, so each location has its own menu under
      // the shared name.
      if (response.response.secondary_clicked) ImGui::OpenPopup("location_menu");
      {
        ui::BaseStyleScope base;  // not the sidebar's rows without spacing
        if (ImGui::BeginPopup("location_menu")) {
          location_context_menu(context, ui, location);
          ImGui::EndPopup();
        }
      }
      // A disabled row still shows its tooltip and menu; only the click is held back.
      if (response.response.clicked && !response.activated && enabled)
        sidebar_row_click(context, entry, in_view, response.toggle);
    }
    // Runs inside the location's scopes, so the same file path listed under two locations gives
    // different row ids.
    ui::collapsing_body(ui, section, default_open, [&] { show_location_history(context, ui, location, focus); });
    ImGui::PopID();
    ImGui::PopID();
  }
}

}  // namespace qv
