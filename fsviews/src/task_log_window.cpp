// The "task_log" window: one task's summary and its log lines with their
// times, paths at the head of a line as links into the tree view, and a
// copy of the whole log to the clipboard.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <unordered_map>

#include "app_fs/panels/task_texts.hpp"
#include "app_fs/task_manager.hpp"
#include "app_fs/view_model/view_operations.hpp"
#include "fsutils/path_key.hpp"
#include "fstree/snapshot.hpp"
#include "fsviews/tasks_panel.hpp"
#include "l10n/messages.hpp"
#include "panel_widgets.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/input_frame.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/rich_text.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"

namespace qv {

using l10n::tr;

namespace {

constexpr const char* kWindowId = "###task_log";
// Temporary data: whether the log window was the frontmost window when
// last drawn; the measured row heights of the task shown.
constexpr uint64_t kFrontmostKey = 0x7A5C'4C06'0000'0001ull;
constexpr uint64_t kHeightsKey = 0x7A5C'4C06'0000'0002ull;

struct Frontmost {
  bool value = false;
};

// Row heights are measured once per entry and wrap width while the window
// shows one task (entries are only ever appended or dropped from the front).
struct RowHeights {
  TaskId task = 0;
  float width = -1;
  struct Height {
    WallTime at;  // tells a reused address from the entry measured
    float height = 0;
  };
  std::unordered_map<const TaskLogEntry*, Height> heights;
};

struct Reveal {
  NodeKey key;
  uint32_t flags = 0;
};

// The node at `path` in the open snapshots, the current one first; each
// snapshot's read lock is only tried.
std::optional<Reveal> resolve_path(const RenderContext& app, std::string_view path) {
  if (!app.session.snapshots) return std::nullopt;
  const std::optional<uint16_t> current = app.session.current_source();
  if (!current) return std::nullopt;
  std::vector<const SnapshotCollection::Entry*> order;
  for (const auto& e : app.session.snapshots->entries)
    if (e.source == *current) order.insert(order.begin(), &e);
    else order.push_back(&e);
  const std::vector<std::string_view> wanted = path_components(path);
  for (const SnapshotCollection::Entry* e : order) {
    auto guard = e->handle.try_read();
    if (!guard || !*guard) continue;
    const Snapshot& s = ***guard;
    const std::vector<std::string_view> root = path_components(s.root_path());
    if (root.size() > wanted.size() || !std::equal(root.begin(), root.end(), wanted.begin())) continue;
    NodeId at = kRootId;
    bool found = true;
    for (size_t i = root.size(); i < wanted.size() && found; ++i) {
      found = false;
      for (NodeId child : s.children(at)) {
        if (!is_removed(s.node(child).flags) && s.node_name_bytes(child) == wanted[i]) {
          at = child;
          found = true;
          break;
        }
      }
    }
    if (found) return Reveal{NodeKey{at, e->source}, s.display_flags(at)};
  }
  return std::nullopt;
}

// Draws the path as a link (when it resolves) and the rest of the message
// after it, wrapped in the column. The reveal target when the link is clicked.
std::optional<Reveal> draw_message(RenderContext& app, ui::UiContext& ui, const LogLineParts& parts, float width) {
  std::optional<Reveal> clicked;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  if (parts.path) {
    const std::string path = ui::drop_isolation_marks(*parts.path);
    if (auto target = resolve_path(app, *parts.path)) {
      const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
      ImGui::PushStyleColor(ImGuiCol_Text, v.hyperlink.to_imu32());
      ImGui::TextUnformatted(path.data(), path.data() + path.size());
      ImGui::PopStyleColor();
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      const ui::Rect rect{a.x, a.y, b.x, b.y};
      const ui::Response r = ui::interact(ui, rect, ui::widget_id(path), ui::SenseClick);
      if (r.hovered) {
        ui.set_cursor(ui::CursorShape::PointingHand);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), ImVec2(b.x, b.y), v.hyperlink.to_imu32());
      }
      ui.a11y().describe(r.id, ui::Role::Link, path, rect, ui::WidgetState{r.hovered});
      if (r.clicked) clicked = target;
    } else {
      ImGui::TextUnformatted(path.data(), path.data() + path.size());
    }
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(": ");
    ImGui::SameLine(0, 0);
  }
  const std::string rest = ui::drop_isolation_marks(parts.rest);
  ImGui::TextUnformatted(rest.data(), rest.data() + rest.size());
  ImGui::PopTextWrapPos();
  return clicked;
}

float message_height(const LogLineParts& parts, float width) {
  std::string whole;
  if (parts.path) whole = std::string(*parts.path) + ": ";
  whole += parts.rest;
  whole = ui::drop_isolation_marks(whole);
  return ImGui::CalcTextSize(whole.data(), whole.data() + whole.size(), false, width).y;
}

std::optional<Reveal> draw_rows(RenderContext& app, ui::UiContext& ui, TaskRecord& task) {
  std::optional<Reveal> reveal;
  const std::string summary = task_summary_text(task, ui.now());
  ImGui::TextUnformatted(summary.data(), summary.data() + summary.size());
  ImGui::Separator();
  const float s = ImGui::GetStyle().ItemSpacing.x;
  const float message_width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 72 - s);
  auto heights = ui.temp().get_or_create<RowHeights>(kHeightsKey);
  if (heights->task != task.id || heights->width != message_width) *heights = RowHeights{task.id, message_width, {}};
  std::unordered_map<const TaskLogEntry*, RowHeights::Height> kept;
  const float clip_top = ImGui::GetWindowPos().y, clip_bottom = clip_top + ImGui::GetWindowHeight();
  const float left = ImGui::GetCursorPosX();
  for (const TaskLogEntry& entry : task.log) {
    if (!keep_log_entry(task, entry)) continue;
    const std::string text = log_entry_text(entry);
    const LogLineParts parts = split_log_line(entry, text);
    auto it = heights->heights.find(&entry);
    const float h = it != heights->heights.end() && it->second.at == entry.at ? it->second.height
                                                                              : message_height(parts, message_width);
    kept[&entry] = {entry.at, h};
    const float y = ImGui::GetCursorScreenPos().y;
    if (y + h < clip_top || y > clip_bottom) {
      ImGui::Dummy(ImVec2(1, h));
      continue;
    }
    ImGui::PushID(&entry);
    const std::string at = utc_clock_text(entry.at);
    ImGui::TextUnformatted(at.c_str());
    ImGui::SameLine(left + 72 + s);
    ImGui::BeginGroup();
    if (auto r = draw_message(app, ui, parts, message_width)) reveal = r;
    ImGui::EndGroup();
    ImGui::PopID();
  }
  heights->heights = std::move(kept);
  return reveal;
}

}  // namespace

void close_task_log_on_escape(RenderContext& app, ui::UiContext& ui) {
  TasksPanelState* state = app.state.get<TasksPanelState>();
  if (!state || !state->log_task_id) return;
  auto frontmost = ui.temp().get<Frontmost>(kFrontmostKey);
  if (!frontmost || !frontmost->value) return;
  if (ui.input().consume_key(ui::Key::Escape)) state->log_task_id.reset();
}

void draw_task_log_window(RenderContext& app, ui::UiContext& ui) {
  close_task_log_on_escape(app, ui);
  TasksPanelState* state = app.state.get<TasksPanelState>();
  if (!state || !state->log_task_id) {
    ui.temp().set<Frontmost>(kFrontmostKey, std::make_shared<Frontmost>());
    return;
  }
  TaskManager& manager = app.state.get_or_create<TaskManager>();
  std::optional<Reveal> reveal;
  bool open = true, close_requested = false;
  {
    TaskManager::Lock lock = manager.lock();
    TaskRecord* task = lock.find(*state->log_task_id);
    if (!task) {
      state->log_task_id.reset();
      return;
    }
    const std::string title = task_card_title(*task);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 area_min(vp->WorkPos.x + 8, vp->WorkPos.y + 8);
    const ImVec2 area(std::max(0.0f, vp->WorkSize.x - 16), std::max(0.0f, vp->WorkSize.y - 16));
    ImGui::SetNextWindowSize(ImVec2(std::min(area.x, 760.0f), std::min(area.y, 480.0f)), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(area_min.x + area.x * 0.5f, area_min.y + area.y * 0.5f), ImGuiCond_FirstUseEver,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(area.x, 240.0f), std::min(area.y, 180.0f)), area);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
    const std::string shown_title = ui::drop_isolation_marks(fmt::format("{} \u00b7 {}", tr("tasks-log-title"), title));
    const std::string window_title = shown_title + kWindowId;
    const bool shown = ImGui::Begin(window_title.c_str(), &open, ImGuiWindowFlags_NoCollapse);
    ImGui::PopStyleVar();
    // Keep the window inside the application's area.
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    const ImVec2 clamped(std::clamp(pos.x, area_min.x, std::max(area_min.x, area_min.x + area.x - size.x)),
                         std::clamp(pos.y, area_min.y, std::max(area_min.y, area_min.y + area.y - size.y)));
    if (clamped.x != pos.x || clamped.y != pos.y) ImGui::SetWindowPos(clamped);
    ui.a11y().describe(ImGui::GetID(kWindowId), ui::Role::Window, shown_title,
                       ui::Rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y}, {});
    auto frontmost = std::make_shared<Frontmost>();
    frontmost->value = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    ui.temp().set<Frontmost>(kFrontmostKey, frontmost);
    if (shown) {
      // Top bar, from the right: "×", "Copy to clipboard", then the title.
      const ImGuiStyle& style = ImGui::GetStyle();
      const std::string copy = tr("tasks-copy-log");
      const std::string close_hint = tr("tasks-close");
      const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
      const float close_w = ImGui::CalcTextSize("\u00d7").x + style.FramePadding.x * 2;
      const float copy_w = ImGui::CalcTextSize(copy.c_str()).x + style.FramePadding.x * 2;
      const float line_y = ImGui::GetCursorPosY();
      const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
      recorded_label(ui, title, v.active.foreground.color);
      ImGui::SetCursorPos(ImVec2(right - close_w - style.ItemSpacing.x - copy_w, line_y));
      if (recorded_small_button(ui, copy))
        ImGui::SetClipboardText(ui::drop_isolation_marks(copied_task_log(*task, ui.now())).c_str());
      ImGui::SetCursorPos(ImVec2(right - close_w, line_y));
      if (recorded_small_button(ui, "\u00d7", close_hint)) close_requested = true;
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", close_hint.c_str());
      ImGui::Separator();
      const std::string scroll_id = "##log_rows_" + std::to_string(task->id);
      if (ImGui::BeginChild(scroll_id.c_str(), ImVec2(0, 0), false)) {
        reveal = draw_rows(app, ui, *task);
        // Looking at the log marks its warnings and failures as read.
        if (ImGui::GetWindowHeight() > 0 && ImGui::IsWindowAppearing() == false) task->has_issues = false;
      }
      ImGui::EndChild();
    }
    ImGui::End();
  }
  if (reveal) reveal_node(app, reveal->key, reveal->flags);
  if (!open || close_requested || reveal) state->log_task_id.reset();
}

}  // namespace qv
