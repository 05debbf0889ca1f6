/*
 * Fills the central area when no loaded snapshot does. central_panel picks one state per frame: a
 * load, a file operation, a scan or, with nothing running, the welcome hint above the welcome
 * header. The progress states share centred_progress, which places an optional spinner and a text
 * as one block. Texts are painted straight into the draw list, then given an item and an
 * accessibility label by the local label helper.
 */
#include "quorvan2/main_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "app_fs/app_host.hpp"
#include "fsutils/path_key.hpp"
#include "fsutils/unicode.hpp"
#include "l10n/messages.hpp"
#include "uiutils/icons.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"
#include "uiutils/widgets/labels.hpp"

namespace qv {
namespace {

// A label in the proportional font at `size` points and `color`.
void label(ui::UiContext& ui, std::string_view text, float size, ui::Color color, bool centred) {
  const std::string clean = ui::drop_isolation_marks(text);
  ImFont* font = ui.fonts().imfont(ui.fonts().font(ui::FontFamily::Proportional, size));
  // Measured without a width limit or wrapping, so the extent is that of the text on its own
  // lines.
  const ImVec2 extent =
      font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0, clean.data(), clean.data() + clean.size());
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // Text wider than the area starts at the cursor instead of left of it.
  if (centred) pos.x += std::max(0.0f, (ImGui::GetContentRegionAvail().x - extent.x) * 0.5f);
  ImGui::GetWindowDrawList()->AddText(font, size, pos, ui::faded(color), clean.data(), clean.data() + clean.size());
  ImGui::SetCursorScreenPos(pos);
  // AddText neither moves the cursor nor makes an item. The Dummy reserves the space, and its
  // rectangle is what the accessibility label reports.
  ImGui::Dummy(extent);
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ui.a11y().describe(ui::widget_id(clean), ui::Role::Label, clean, ui::Rect{a.x, a.y, b.x, b.y}, ui::WidgetState{});
}

// `text`, after a spinner when `spin`, centred on both axes of the area
// left below the cursor.
void centred_progress(ui::UiContext& ui, bool spin, std::string_view text) {
  const std::string clean = ui::drop_isolation_marks(text);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float line = ImGui::GetTextLineHeight();
  const float size = ui::FontSet::text_style_size(ui::TextStyle::Body);
  ImFont* font = ui.fonts().imfont(ui.fonts().font(ui::FontFamily::Proportional, size));
  const float text_width =
      font->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0, clean.data(), clean.data() + clean.size()).x;
  // Spinner, gap and text are centred together. With a line height of 16, 400 points available and
  // a text 100 wide, lead is 24, the spinner starts 138 points in and the text 162.
  const float lead = spin ? line + 8 : 0;
  const float x = start.x + std::max(0.0f, (avail.x - lead - text_width) * 0.5f);
  const float y = start.y + std::max(0.0f, (avail.y - line) * 0.5f);
  if (spin) {
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ui::spinner(ui, line);
  }
  // The line height and the font size can differ; half the difference lines the text's middle up
  // with the spinner's.
  ImGui::SetCursorScreenPos(ImVec2(x + lead, y + (line - size) * 0.5f));
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  // Not centred again: the position is already final, and a second centring would push the text to
  // the right.
  label(ui, clean, size, v.text(), false);
}

}  // namespace

// "/data/photos" is shown by its last component, "photos". A path that ends in no real name, such
// as "/" or "..", is shown whole, and an empty one gets the generic text.
std::string loading_text(std::string_view path) {
  if (path.empty()) return l10n::tr("main-loading-generic");
  const std::vector<std::string_view> parts = path_components(path);
  const bool named = !parts.empty() && parts.back() != "/" && parts.back() != "." && parts.back() != "..";
  if (named) return l10n::tr("main-loading-file", {{"name", unicode::to_lossy(parts.back())}});
  return l10n::tr("main-loading-path", {{"path", unicode::to_lossy(path)}});
}

// A kind outside 1 to 4 gets the trash text, so callers must keep no_file_operation out
// themselves, as central_panel does.
std::string operation_progress_text(uint8_t kind) {
  switch (kind) {
    case 1: return l10n::tr("bg-copy-progress");
    case 2: return l10n::tr("bg-move-progress");
    case 3: return l10n::tr("bg-extract-progress");
    case 4: return l10n::tr("bg-eject-progress");
    default: return l10n::tr("bg-trash-progress-macos");
  }
}

void loading_label(const CurrentTask& task, ui::UiContext& ui) { centred_progress(ui, true, loading_text(task.path)); }

void operation_progress_label(uint8_t kind, ui::UiContext& ui) {
  centred_progress(ui, true, operation_progress_text(kind));
}

void scanning_label(ui::UiContext& ui) { centred_progress(ui, false, l10n::tr("main-scanning")); }

// Turns from 0 at t = 0 through -pi/4 at 0.5 to a full quarter turn, -pi/2, at 1.
float welcome_arrow_angle(float t) { return -t * std::numbers::pi_v<float> / 2; }

// Half of the height left beyond 116 points, rounded to 1/32 point: 500 gives 192, and 501.1 gives
// 192.55, rounded to 192.5625. Heights of 116 or less give 0.
float welcome_header_space(float available_height) {
  const float space = std::max(0.0f, (available_height - 116.0f) * 0.5f);
  return std::round(space * 32.0f) / 32.0f;
}

void central_panel(AppHost& host, ui::UiContext& ui) {
  RenderContext& app = host.as_any();
  if (app.has_snapshot()) {
    // A loaded snapshot that no view claims: back to the tree, once.
    if (app.view_mode != ViewMode::Tree)
      host.with_view_update(ui, [](RenderContext& a) { a.view_mode = ViewMode::Tree; });
    return;
  }
  // What runs, first match wins: a load started while a file operation
  // runs shows the load.
  if (app.current_task) {
    loading_label(*app.current_task, ui);
    return;
  }
  if (app.file_operation_marker != no_file_operation) {
    operation_progress_label(app.file_operation_marker, ui);
    return;
  }
  if (app.session.scan_running()) {
    scanning_label(ui);
    return;
  }
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 12, start.y + 40));
  // The group makes the whole hint one item, so the rectangle read after EndGroup ends below all
  // of it and not just below its last label.
  ImGui::BeginGroup();
  welcome_hint(app.show_drives_panel, ui);
  ImGui::EndGroup();
  const float below = ImGui::GetItemRectMax().y + 40;
  ImGui::SetCursorScreenPos(ImVec2(start.x, below));
  const float rest = std::max(0.0f, start.y + avail.y - below);
  // The child gives welcome_header a content region of its own, so the height it centres in is
  // only what is left below the hint.
  if (ImGui::BeginChild("##welcome_header", ImVec2(avail.x, rest), false,
                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar)) {
    welcome_header(ui);
  }
  // ImGui wants EndChild after BeginChild whatever that returned, hence its place outside the if.
  ImGui::EndChild();
}

void welcome_hint(bool drives_panel_shown, ui::UiContext& ui) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  // t moves between 0 and 1 when the drives panel is shown or hidden, and the arrow turns with it.
  const float t = ui.animate_bool(ui::widget_id("welcome_hint_arrow"), drives_panel_shown, ui::ease_out_cubic);
  ui::icon_label(ui, ui::icons::arrow_upward, v.weak_text(), 16, welcome_arrow_angle(t), ui::widget_id("welcome_arrow"));
  ImGui::SameLine(0, 2);
  const float size = ui::FontSet::text_style_size(ui::TextStyle::Body);
  // Centre the text on the 16-point icon row.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + (16 - size) * 0.5f));
  label(ui, l10n::tr("welcome-pick-drive"), size, v.text(), false);
}

void welcome_header(ui::UiContext& ui) {
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  // Has to come first: the available height shrinks with each item placed.
  ImGui::Dummy(ImVec2(0, welcome_header_space(ImGui::GetContentRegionAvail().y)));
  const ui::Color weak = v.weak_text();
  const float width = ImGui::GetContentRegionAvail().x;
  // Centres the 72-point icon: in a width of 300 it starts 114 points in. A narrower area than the
  // icon adds no offset.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - 72) * 0.5f));
  ui::icon_label(ui, ui::icons::storage, weak, 72, 0, ui::widget_id("welcome_icon"));
  ImGui::Dummy(ImVec2(0, 8));
  label(ui, "v0.18.0", 14, weak, true);
  label(ui, "Tasven", 12, weak, true);
}

}  // namespace qv
