// The "task_log" window: one task's summary and its log lines with their
// times, paths at the head of a line as links into the tree view, and a
// copy of the whole log to the clipboard.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <chrono>
#include <vector>

#include "app_fs/panels/task_texts.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "app_fs/view_model/view_operations.hpp"
#include "fstree/snapshot.hpp"
#include "fsutils/path_key.hpp"
#include "fsviews/tasks_panel.hpp"
#include "l10n/messages.hpp"
#include "panel_widgets.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/hover_text.hpp"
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
// last drawn; the prepared rows of the task shown.
constexpr uint64_t kFrontmostKey = 0x7A5C'4C06'0000'0001ull;
constexpr uint64_t kHeightsKey = 0x7A5C'4C06'0000'0002ull;

struct Frontmost {
  bool value = false;
};

// The rows of the task shown, prepared once: each kept entry (by its
// position counted from the task's first entry ever, dropped ones included)
// with its measured height and its top from the first row ever. Entries are
// only appended at the end and dropped from the front, so new ones are
// measured as they arrive and dropped ones leave from the front; a frame
// then finds the rows in view by bisection and forms only their texts.
// Measured again when the task or the wrap width changes, at most
// kMeasureBudget of work per frame; rows not yet measured count as one line.
struct LogLayout {
  struct Row {
    uint64_t entry = 0;
    double top = 0;
    float height = 0;
  };
  TaskId task = 0;
  float width = -1;
  std::vector<Row> rows;  // rows[first..] are current
  size_t first = 0;
  uint64_t next = 0;  // the next entry to look at
  double bottom = 0;  // below the last row

  void drop_before(uint64_t entry) {
    while (first < rows.size() && rows[first].entry < entry) ++first;
    if (first > 4096 && first * 2 > rows.size()) {
      rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
      first = 0;
    }
  }
  double origin() const { return first < rows.size() ? rows[first].top : bottom; }
};

constexpr auto kMeasureBudget = std::chrono::milliseconds(4);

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
    if (!guard) {
      // A writer holds it: the line shows without its link this frame and
      // is drawn again soon.
      app.repaint->request_repaint_after(std::chrono::milliseconds(16));
      continue;
    }
    if (!*guard) continue;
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

// Brings the layout up to the task's log: drops rows of entries no longer
// kept, measures new entries until the budget is spent. True when entries
// are left to measure.
bool update_layout(LogLayout& layout, const TaskRecord& task, float width) {
  const uint64_t begin = task.omitted_count, end = task.omitted_count + task.log.size();
  if (layout.task != task.id || layout.width != width || layout.next > end) {
    layout = LogLayout{};
    layout.task = task.id;
    layout.width = width;
  }
  if (layout.next < begin) layout.next = begin;
  layout.drop_before(begin);
  const auto deadline = std::chrono::steady_clock::now() + kMeasureBudget;
  for (uint64_t n = 0; layout.next < end; ++layout.next, ++n) {
    if ((n & 255) == 255 && std::chrono::steady_clock::now() >= deadline) return true;
    const TaskLogEntry& entry = task.log[layout.next - begin];
    if (!keep_log_entry(task, entry)) continue;
    const std::string text = log_entry_text(entry);
    const float h = message_height(split_log_line(entry, text), width);
    layout.rows.push_back({layout.next, layout.bottom, h});
    layout.bottom += h + ImGui::GetStyle().ItemSpacing.y;
  }
  return false;
}

std::optional<Reveal> draw_rows(RenderContext& app, ui::UiContext& ui, TaskRecord& task) {
  std::optional<Reveal> reveal;
  const std::string summary = task_summary_text(task, ui.now());
  ImGui::TextUnformatted(summary.data(), summary.data() + summary.size());
  ImGui::Separator();
  const float s = ImGui::GetStyle().ItemSpacing.x;
  const float gap = ImGui::GetStyle().ItemSpacing.y;
  const float message_width = std::max(1.0f, ImGui::GetContentRegionAvail().x - 72 - s);
  auto layout = ui.temp().get_or_create<LogLayout>(kHeightsKey);
  const bool pending = update_layout(*layout, task, message_width);
  if (pending) ui.request_repaint();
  const uint64_t begin = task.omitted_count;
  // Entries still to measure stand as one line each.
  const uint64_t unmeasured = task.omitted_count + task.log.size() - layout->next;
  const double line = ImGui::GetTextLineHeight() + gap;
  const double origin = layout->origin();
  const double height = layout->bottom - origin + static_cast<double>(unmeasured) * line;

  const float left = ImGui::GetCursorPosX();
  const float top = ImGui::GetCursorPosY();
  const double view_top = ImGui::GetScrollY() - top, view_bottom = view_top + ImGui::GetWindowHeight();
  const auto rows_begin = layout->rows.begin() + static_cast<std::ptrdiff_t>(layout->first);
  auto it = std::upper_bound(rows_begin, layout->rows.end(), origin + view_top,
                             [](double y, const LogLayout::Row& r) { return y < r.top; });
  if (it != rows_begin) --it;
  for (; it != layout->rows.end() && it->top - origin <= view_bottom; ++it) {
    if (it->top - origin + it->height < view_top) continue;
    const TaskLogEntry& entry = task.log[it->entry - begin];
    ImGui::SetCursorPos(ImVec2(left, top + static_cast<float>(it->top - origin)));
    ImGui::PushID(static_cast<int>(it->entry));
    const std::string at = utc_clock_text(entry.at);
    ImGui::TextUnformatted(at.c_str());
    ImGui::SameLine(left + 72 + s);
    ImGui::BeginGroup();
    const std::string text = log_entry_text(entry);
    if (auto r = draw_message(app, ui, split_log_line(entry, text), message_width)) reveal = r;
    ImGui::EndGroup();
    ImGui::PopID();
  }
  // The whole log's height, so the scroll bar covers every row.
  ImGui::SetCursorPos(ImVec2(left, top));
  ImGui::Dummy(ImVec2(1, static_cast<float>(std::max(0.0, height - gap))));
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
      ui::hover_text_last_item(close_hint);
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
