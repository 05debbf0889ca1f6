#pragma once
// The UI probe: a test seam, off unless QUORVAN_UI_PROBE names a file.
// After each frame whose description changed, one JSON line is appended:
//   {"frame":N,"idle":B,"window":{"x":..,"y":..,"width":..,"height":..,
//    "maximized":B,"fullscreen":B,"minimized":B},"focused":LABEL|null,
//    "widgets":[{"role":..,"label":..,"rect":[x0,y0,x1,y1],"hovered":B,
//    "focused":B,"enabled":B}],"cpu_ms":F, <members>}
// where the window shell's members are "fonts_pending":B (glyphs of
// fallback faces on their way) followed by the application's.
// End-to-end scripts wait on these lines instead of sleeping, and click at
// the rectangles they give. The frame number and CPU time do not count as
// a change.
//
// Main thread only.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "uiutils/imgui_ext/a11y.hpp"

namespace qv {

class UiProbe {
 public:
  // Opens (truncates) the file; an empty path keeps the probe off.
  explicit UiProbe(const std::string& path);
  ~UiProbe();
  UiProbe(const UiProbe&) = delete;
  UiProbe& operator=(const UiProbe&) = delete;

  bool enabled() const { return file_ != nullptr; }

  // The line of one frame (without frame number and CPU time when
  // `for_comparison`).
  static std::string describe(uint64_t frame, bool idle, const ui::ViewportState& window,
                              const std::vector<ui::WidgetRecord>& widgets, float cpu_ms,
                              const std::string& app_members, bool for_comparison);

  // Appends the frame's line when its description changed.
  void frame(uint64_t frame, bool idle, const ui::ViewportState& window, const std::vector<ui::WidgetRecord>& widgets,
             float cpu_ms, const std::string& app_members);

 private:
  std::FILE* file_ = nullptr;
  std::string last_;
};

}  // namespace qv
