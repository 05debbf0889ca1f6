#include "fsviews/ring_chart_view.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv {
namespace {

ImVec2 on_circle(float cx, float cy, float r, float theta) { return ImVec2(cx + r * std::cos(theta), cy + r * std::sin(theta)); }

}  // namespace

int ring_segment_steps(float outer_radius, float sweep) {
  const float steps = std::ceil(std::fabs(outer_radius * sweep) / 6.0f);
  if (!(steps >= 6)) return 6;
  return static_cast<int>(std::min(steps, 96.0f));
}

void paint_ring_segment(ImDrawList* list, ui::Color color, float cx, float cy, float inner_radius,
                        float outer_radius, float start_angle, float sweep) {
  const int n = ring_segment_steps(outer_radius, sweep);
  const ImU32 col = color.to_imu32();
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  list->PrimReserve(6 * n, 2 * (n + 1));
  const auto base = static_cast<ImDrawIdx>(list->_VtxCurrentIdx);
  for (int j = 0; j <= n; ++j) {
    const float theta = start_angle - std::numbers::pi_v<float> / 2 + sweep * static_cast<float>(j) / n;
    list->PrimWriteVtx(on_circle(cx, cy, outer_radius, theta), uv, col);
    list->PrimWriteVtx(on_circle(cx, cy, inner_radius, theta), uv, col);
  }
  for (int j = 0; j < n; ++j) {
    const auto a = static_cast<ImDrawIdx>(base + 2 * j);
    list->PrimWriteIdx(a);
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 2));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 1));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 3));
    list->PrimWriteIdx(static_cast<ImDrawIdx>(a + 2));
  }
}

void stroke_ring_segment(ImDrawList* list, float width, ui::Color color, float cx, float cy, float inner_radius,
                         float outer_radius, float start_angle, float sweep) {
  if (!(width > 0) || color.a == 0) return;
  const int n = ring_segment_steps(outer_radius, sweep);
  const float top = std::numbers::pi_v<float> / 2;
  for (int j = 0; j <= n; ++j)
    list->PathLineTo(on_circle(cx, cy, outer_radius, start_angle - top + sweep * static_cast<float>(j) / n));
  for (int j = n; j >= 0; --j)
    list->PathLineTo(on_circle(cx, cy, inner_radius, start_angle - top + sweep * static_cast<float>(j) / n));
  list->PathStroke(color.to_imu32(), ImDrawFlags_Closed, width);
}

}  // namespace qv
