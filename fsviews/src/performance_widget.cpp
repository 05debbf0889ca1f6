/*
 * Samples the performance figures and draws them as three rows of label, history graph and value.
 * draw_performance_widget updates the shared PerformanceState first and then passes it to
 * draw_performance_graphs, so a frame shows what was just sampled. The rows share their column
 * widths and one hover position, so pointing at one graph reads all three at the same place.
 */
#include "fsviews/performance_widget.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <fmt/format.h>

#include "app/application.hpp"
#include "app_fs/panels/performance_state.hpp"
#include "l10n/messages.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/interact.hpp"
#include "uiutils/imgui_ext/painter.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/theme.hpp"

namespace qv {

namespace {

// The rows are placed by multiplying this height, so the reserved layout space and the painted
// positions must both use it.
constexpr float kRowHeight = 22;
constexpr float kTextSize = 11;

// One row's content for a single draw. The history is borrowed from the PerformanceState and must
// not be kept beyond the call.
struct GraphRow {
  std::string label;
  const std::deque<double>* history;
  std::string value;                      // unhovered
  std::function<std::string(double)> reading;  // a hovered reading as text
};

}  // namespace

void draw_performance_graphs(ui::UiContext& ui, const PerformanceState& state, bool decimal) {
  using l10n::tr;
  const ui::ThemeVisuals v = ui::theme_visuals(!ui.dark_mode());
  std::optional<double> frame_ms, working_set, cpu;
  // Seconds become milliseconds, so 0.016 turns into 16. A missing figure stays empty and is
  // passed on that way to the text function.
  if (state.frame_time) frame_ms = static_cast<double>(*state.frame_time) * 1000.0;
  if (state.working_set) working_set = static_cast<double>(*state.working_set);
  if (state.cpu) cpu = *state.cpu;
  GraphRow rows[] = {
      {tr("performance-frame-time"), &state.frame_time_history.values(), frame_time_text(frame_ms),
       [](double r) { return frame_time_text(r); }},
      {tr("performance-working-set"), &state.working_set_history.values(), working_set_text(working_set, decimal),
       [decimal](double r) { return working_set_text(r, decimal); }},
      {tr("performance-cpu"), &state.cpu_history.values(), cpu_text(cpu), [](double r) { return cpu_text(r); }},
  };
  ImFont* font = ImGui::GetFont();
  auto width_of = [&](const std::string& t) {
    return std::max(0.0f, font->CalcTextSizeA(kTextSize, FLT_MAX, 0, t.c_str()).x);
  };
  // The widest label and value set the columns for all rows, which lines the graphs up. Values are
  // measured unhovered, so the graphs don't shift while the pointer moves over them.
  float label_w = 0, value_w = 0;
  for (const GraphRow& r : rows) {
    label_w = std::max(label_w, width_of(r.label));
    value_w = std::max(value_w, width_of(r.value));
  }
  // Without vertical spacing the reserved rows stack exactly kRowHeight apart, matching the row
  // positions computed from top.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // The widget's frame keeps 5 points free on the right.
  const float left = top.x, right = top.x + std::max(0.0f, ImGui::GetContentRegionAvail().x - 5);
  // With left 0, right 300, a label width of 50 and a value width of 40, the graph runs from 56 to
  // 254.
  const float graph_left = left + 2 + label_w + 4;
  const float graph_right = right - 2 - value_w - 4;
  const float graph_width = graph_right - graph_left;
  // Position across the graph from 0 to 1; the unhovered default 1 puts the dot at the right end.
  double t = 1;
  bool hovered = false;
  if (graph_right > graph_left + 4) {
    const ImVec2 mouse = ImGui::GetMousePos();
    const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
    // The three rows are cut to the clip rectangle, so parts scrolled out of view don't react to
    // the pointer.
    const ui::Rect band{std::max(graph_left, clip_min.x), std::max(top.y, clip_min.y), std::min(graph_right, clip_max.x),
                        std::min(top.y + 3 * kRowHeight, clip_max.y)};
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMousePosValid() &&
        band.contains(mouse.x, mouse.y)) {
      // With the graph from 56 to 254, a pointer at 155 gives 99 / 198 = 0.5.
      t = std::clamp(static_cast<double>((mouse.x - graph_left) / graph_width), 0.0, 1.0);
      hovered = true;
    }
  }
  ImDrawList* list = ImGui::GetWindowDrawList();
  const bool dark = ui.dark_mode();
  const ui::Color graph = ui::Color::rgb(0x2F, 0x7B, 0xDC);
  const ui::Color area = graph.multiplied((dark ? 120.0f : 95.0f) / 255.0f);
  const ui::Color line = graph.multiplied((dark ? 235.0f : 195.0f) / 255.0f);
  for (int i = 0; i < 3; ++i) {
    const GraphRow& row = rows[i];
    const float row_top = top.y + static_cast<float>(i) * kRowHeight, row_bottom = row_top + kRowHeight;
    // Reserves the row in the layout; the painting below goes to the draw list at absolute
    // positions and moves no cursor.
    ImGui::Dummy(ImVec2(right - left, kRowHeight));
    std::string value = row.value;
    const std::deque<double>& h = *row.history;
    // An empty history or a graph too narrow leaves only the label and the value.
    if (graph_width > 4 && !h.empty()) {
      const std::vector<GraphPoint> points = graph_points(h, graph_left, graph_right, row_top, row_bottom);
      const float bottom = row_bottom - 2;
      // A single point has no neighbour to join, so only the dot is drawn.
      if (points.size() >= 2) {
        for (size_t p = 0; p + 1 < points.size(); ++p) {
          const GraphPoint a = points[p], b = points[p + 1];
          // Each pair of neighbouring points gives one quad reaching down to the common bottom
          // edge.
          list->AddQuadFilled(ImVec2(a.x, bottom), ImVec2(a.x, a.y), ImVec2(b.x, b.y), ImVec2(b.x, bottom),
                              ui::faded(area));
        }
        std::vector<ImVec2> line_points;
        for (const GraphPoint& p : points) line_points.emplace_back(p.x, p.y);
        list->AddPolyline(line_points.data(), static_cast<int>(line_points.size()), ui::faded(line), 0, 1.0f);
      }
      const double reading = *history_reading(h, t);
      if (hovered) value = row.reading(reading);
      list->AddCircleFilled(ImVec2(graph_left + static_cast<float>(t) * graph_width, graph_y(h, reading, row_top, row_bottom)),
                            2.0f, ui::faded(v.text()));
    }
    const float cy = (row_top + row_bottom) * 0.5f;
    list->AddText(font, kTextSize, ImVec2(left + 2, cy - kTextSize * 0.5f), ui::faded(v.text()), row.label.c_str());
    const float w = width_of(value);
    list->AddText(font, kTextSize, ImVec2(right - 2 - w, cy - kTextSize * 0.5f), ui::faded(v.text()), value.c_str());
    // The record holds the text on screen, so during a hover it contains the hovered reading.
    ui.a11y().describe(ui::widget_id(row.label), ui::Role::Label, fmt::format("{}: {}", row.label, value),
                       ui::Rect{left, row_top, right, row_bottom}, {});
  }
  ImGui::PopStyleVar();
}

void draw_performance_widget(RenderContext& app, ui::UiContext& ui) {
  PerformanceState& state = app.state.get_or_create<PerformanceState>();
  const MonotonicTime now = ui.clock_now();
  state.poll_system_figures(now);
  const FrameCpuTime* frame = app.state.get<FrameCpuTime>();
  // Without a recorded frame time the sample is still taken, with an empty value.
  state.take_sample(now, frame ? frame->seconds : std::nullopt);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The 5 points on the left match the 5 that draw_performance_graphs leaves free on the right.
  ImGui::SetCursorScreenPos(ImVec2(at.x + 5, at.y + 6));
  ImGui::BeginGroup();
  draw_performance_graphs(ui, state, app.size_base_1000);
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0, 6));
  // Asks for another frame within half a second, so the graphs keep moving without any input.
  ui.request_repaint_after(std::chrono::milliseconds(500));
}

}  // namespace qv
