/*
 * Draws the command palette: a text field over a list of the main menu's commands, narrowed by
 * what is typed. command_palette_window builds the entries and the indices of those that match,
 * and palette_contents handles the keys and draws the rows. Both the highlight in
 * app.palette_selected and the row to run are positions in the match list, not in the entries. The
 * drawing code only notes wishes in PaletteRequests; closing and running happen after the window
 * has ended.
 */
#include "fsviews/palette.hpp"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "fsutils/unicode.hpp"
#include "fsviews/command_menu.hpp"
#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/imgui_ext/widgets.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/command_menu.hpp"

namespace qv {
namespace {

constexpr float palette_width = 700;
constexpr float palette_top = 48;
// Limit for the scrolling area, its padding included.
constexpr float rows_max_height = 360;

// The query's terms, lower-cased, split at runs of Unicode white space.
std::vector<std::string> query_terms(std::string_view query) {
  std::vector<std::string> terms;
  std::size_t pos = 0, start = 0;
  bool in_term = false;
  while (pos < query.size()) {
    // decode_one moves `pos` on, so the start of the character is kept: it is where a term begins
    // or ends. In "Open  File" the first space at 4 closes "open", the second adds nothing, and
    // "file" starts at 6 and is closed after the loop.
    const std::size_t at = pos;
    const char32_t c = unicode::decode_one(query, pos);
    if (unicode::is_white_space(c)) {
      if (in_term) terms.push_back(unicode::to_lower(query.substr(start, at - start)));
      in_term = false;
    } else if (!in_term) {
      in_term = true;
      start = at;
    }
  }
  if (in_term) terms.push_back(unicode::to_lower(query.substr(start)));
  return terms;
}

// An entry matches when each term occurs somewhere in its id, label, description or path, in any
// order and also inside words: "fi op" finds "Open File". No terms match all entries but the
// palette's own.
bool matches_terms(const std::vector<std::string>& terms, const ui::CommandEntry& entry) {
  // The command that opens the palette is left out of the list even when nothing is typed.
  if (entry.id == "open_command_palette") return false;
  if (terms.empty()) return true;
  std::string haystack;
  haystack.reserve(entry.id.size() + entry.label.size() + entry.description.size() + 32);
  haystack += entry.id;
  // The spaces between the parts keep a term from matching across two of them, since a term holds
  // no white space itself.
  haystack += ' ';
  haystack += entry.label;
  haystack += ' ';
  haystack += entry.description;
  haystack += ' ';
  for (std::size_t i = 0; i < entry.path.size(); ++i) {
    if (i > 0) haystack += ' ';
    haystack += entry.path[i];
  }
  haystack = unicode::to_lower(haystack);
  return std::all_of(terms.begin(), terms.end(),
                     [&](const std::string& term) { return haystack.find(term) != std::string::npos; });
}

// What the palette's contents asked for in one frame.
struct PaletteRequests {
  bool close = false;
  bool repaint = false;
  // Set by the arrow keys before the rows are drawn, so the highlighted row is brought into view
  // in the same frame.
  bool scroll = false;
  // A position in the match list.
  std::optional<std::size_t> run;
};

// A label in the weak text colour.
void weak_label(ui::UiContext& ui, std::string_view text) {
  const std::string shown = ui::drop_isolation_marks(text);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::theme_visuals(!ui.dark_mode()).weak_text().to_imu32());
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
  ui.a11y().describe(0, ui::Role::Label, text, ui::Rect{}, {});
}

// Joins the menu path for display: "View" and "Sort" become "View › Sort".
std::string heading_text(const std::vector<std::string>& path) {
  std::string text;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += " \u203A ";
    text += path[i];
  }
  return text;
}

// Consumes the presses of `key` made without Ctrl; answers how many.
int plain_presses(ui::UiContext& ui, ui::Key key) {
  return ui.input().consume_presses([key](const ui::KeyEvent& e) { return e.key == key && !e.modifiers.ctrl; });
}

// Draws the matching rows, with a heading wherever the menu path changes. A click is answered
// through `requests`, so no command runs while the list is being drawn.
void palette_rows(RenderContext& app, ui::UiContext& ui, const std::vector<ui::CommandEntry>& entries,
                  const std::vector<std::size_t>& matches, PaletteRequests& requests) {
  const std::vector<std::string>* last_heading = nullptr;
  std::optional<ImRect> reveal;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const ui::CommandEntry& e = entries[matches[i]];
    if (i > 0 && e.separator_before) ImGui::Separator();
    // An entry without a path draws no heading and does not reset the last one, so a later entry
    // under the same path gets no second heading.
    if (!e.path.empty() && (last_heading == nullptr || *last_heading != e.path)) {
      ImGui::Dummy(ImVec2(0, 4));
      weak_label(ui, heading_text(e.path));
      last_heading = &e.path;
    }
    const bool enabled = !e.disabled_reason.has_value();
    ImGui::BeginDisabled(!enabled);
    const ui::Response r = ui::command_menu_button(ui, e, i == app.palette_selected);
    ImGui::EndDisabled();
    // Disabled rows must answer to the mouse too, as their hover text says why they are disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ui::hover_text_last_item(
          ui, enabled ? ui::command_hover_text({}, e.description, e.shortcuts, false) : *e.disabled_reason);
    if (r.clicked) {
      app.palette_selected = i;
      if (enabled) requests.run = i;
    }
    if (i == app.palette_selected && requests.scroll)
      reveal = ImRect(r.rect.x0 - 3, r.rect.y0 - 3, r.rect.x1 + 3, r.rect.y1 + 3);
  }
  // Done once after the loop, with the rectangle of the highlighted row widened by 3 points so
  // that its outline is in view as well.
  if (reveal) ImGui::ScrollToRect(ImGui::GetCurrentWindow(), *reveal, ImGuiScrollFlags_KeepVisibleEdgeY);
}

// Runs in a fixed order: the field first, then the keys, then the rows, so that a moved highlight
// is already shown in this frame.
void palette_contents(RenderContext& app, ui::UiContext& ui, const std::vector<ui::CommandEntry>& entries,
                      const std::vector<std::size_t>& matches, std::string_view hint, std::string_view empty_text,
                      PaletteRequests& requests) {
  const std::size_t n = matches.size();
  constexpr std::string_view field_id = "command_palette_query";
  // A request for one frame: cleared once passed on, so the field does not take the focus back
  // later.
  if (app.palette_focus) {
    ui.focus().request_focus(ImGui::GetID(("##" + std::string(field_id)).c_str()));
    app.palette_focus = false;
  }
  ui::TextFieldOptions options;
  options.hint = hint;
  const ui::TextFieldResponse field = ui::text_field(ui, field_id, app.palette_query, options);
  ui.a11y().describe(field.id, ui::Role::TextField, hint, field.rect,
                     ui::WidgetState{false, field.has_focus, true, false});
  // A new query puts the highlight back on the first row. The matches were worked out from the old
  // query before the field was drawn, so a repaint is needed to show the new list.
  if (field.changed) {
    app.palette_selected = 0;
    requests.repaint = true;
  }

  if (field.cancelled || plain_presses(ui, ui::Key::Escape) > 0) requests.close = true;
  for (int k = plain_presses(ui, ui::Key::ArrowDown); k > 0; --k) {
    // Without rows n - 1 would wrap round to a huge number.
    if (n == 0) break;
    // Each press moves one row and stops at the last; there is no wrapping to the top.
    app.palette_selected = std::min<uint64_t>(app.palette_selected + 1, n - 1);
    requests.scroll = true;
  }
  for (int k = plain_presses(ui, ui::Key::ArrowUp); k > 0; --k) {
    if (app.palette_selected > 0) --app.palette_selected;
    requests.scroll = true;
  }
  // The press is consumed even when nothing can run, because it is tested first. The bound on the
  // highlight comes before it is used as an index.
  if (plain_presses(ui, ui::Key::Enter) > 0 && app.palette_selected < n &&
      !entries[matches[app.palette_selected]].disabled_reason)
    requests.run = app.palette_selected;

  ImGui::Dummy(ImVec2(0, 6));
  if (n == 0) {
    weak_label(ui, empty_text);
    return;
  }
  // The area is as high as its rows, up to its limit.
  const ImGuiStyle& style = ImGui::GetStyle();
  // Adds up what palette_rows will draw, with the same rules for separators and headings, so a
  // change there must be made here too. Three rows of 23 points give 69, plus 8 of padding 77; a
  // long list stops counting at the limit.
  float height = 0;
  const std::vector<std::string>* last = nullptr;
  for (std::size_t i = 0; i < n && height < rows_max_height; ++i) {
    const ui::CommandEntry& e = entries[matches[i]];
    if (i > 0 && e.separator_before) height += style.ItemSpacing.y + 1;
    if (!e.path.empty() && (last == nullptr || *last != e.path)) {
      height += 4 + style.ItemSpacing.y + ImGui::GetTextLineHeightWithSpacing();
      last = &e.path;
    }
    height += ImGui::GetFrameHeightWithSpacing();
  }
  // The highlighted row's outline lies 3 points outside the row, and a child
  // clips at half its padding: the rows area spans the whole window with the
  // window's padding inside it, so the rows line up with the field and every
  // side of the outline shows.
  const float pad_x = style.WindowPadding.x, pad_y = 4;
  // With a window padding of 8, the 684 points left in a window of 700 become the full 700.
  const float width = ImGui::GetContentRegionAvail().x + 2 * pad_x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() - pad_x);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad_x, pad_y));
  ImGui::BeginChild("##palette_rows", ImVec2(width, std::min(height + 2 * pad_y, rows_max_height)), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
  // BeginChild has already taken the padding, so it is put back before the rows are drawn.
  ImGui::PopStyleVar();
  palette_rows(app, ui, entries, matches, requests);
  ImGui::EndChild();
}

}  // namespace

// Tests one entry against a raw query by the same rules as the palette's list.
bool palette_matches(std::string_view query, const ui::CommandEntry& entry) {
  return matches_terms(query_terms(query), entry);
}

// Resets the query and the highlight as well, so the next opening starts with the full list.
void close_command_palette(RenderContext& app) {
  app.palette_query = std::string();
  app.palette_selected = 0;
  app.palette_open = false;
  app.palette_focus = false;
}

// Draws the palette while it is open, then acts on what was asked. Entries and matches are built
// anew on each call, so the positions noted in `requests` hold for this call only.
void command_palette_window(RenderContext& app, ui::UiContext& ui, std::span<ui::Command* const> app_commands) {
  if (!app.palette_open) return;
  const std::vector<ui::NodeCommand*> node_commands = registered_node_commands(app);
  const std::vector<ui::CommandEntry> entries = main_menu_entries(app, ui, app_commands, node_commands);
  const std::vector<std::string> terms = query_terms(app.palette_query);
  std::vector<std::size_t> matches;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (matches_terms(terms, entries[i])) matches.push_back(i);
  const std::size_t n = matches.size();
  const std::string title = l10n::tr("palette-title-command");
  const std::string hint = l10n::tr("palette-hint-type-command");
  const std::string empty_text = l10n::tr("palette-empty-no-matches");
  // The list may have become shorter since the last frame, so the highlight is moved back to the
  // last row. An empty list is left out, as n - 1 would wrap round.
  if (n > 0 && app.palette_selected > n - 1) app.palette_selected = n - 1;

  bool open = true;
  PaletteRequests requests;
  ui::FloatingWindowOptions options;
  options.x = ImGui::GetIO().DisplaySize.x * 0.5f;
  options.y = palette_top;
  options.pivot_x = 0.5f;
  options.keep_position = false;
  // A fixed width; the height follows the contents every frame.
  ImGui::SetNextWindowSize(ImVec2(palette_width, 0), ImGuiCond_Always);
  ui::floating_window(ui, title + "###command_palette", &open, options,
                      [&] {
                        const ImRect frame = ImGui::GetCurrentWindow()->Rect();
                        ui.a11y().describe(ImGui::GetCurrentWindow()->ID, ui::Role::Window, title,
                                           ui::Rect{frame.Min.x, frame.Min.y, frame.Max.x, frame.Max.y}, {});
                        palette_contents(app, ui, entries, matches, hint, empty_text, requests);
                      });
  // Closing comes first: when one frame asks both to close and to run, nothing runs.
  if (!open || requests.close) {
    close_command_palette(app);
    return;
  }
  if (requests.repaint) ui.request_repaint();
  if (requests.run && *requests.run < n) {
    const ui::MenuAction action = entries[matches[*requests.run]].action;
    // The palette stays open, with its query, when the entry answers false.
    if (activate_menu_entry(app, ui, action, app_commands, node_commands)) close_command_palette(app);
  }
}

}  // namespace qv
