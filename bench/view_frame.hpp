#pragma once
// One frame of a central view in a headless window, as the window's shell
// draws it, timed on the thread's CPU clock.

#include <imgui.h>

#include "fsviews/view_modes.hpp"
#include "headless_view.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace qv::bench {

// Draws `show` for `mode` in a width × height window; the frame's CPU time in ms.
inline double view_frame_ms(ui::testing::HeadlessUi& h, RenderContext& app, const ShowViewFn& show, ViewMode mode,
                            float width, float height) {
  const double t0 = thread_cpu_ms();
  h.frame([&](ui::UiContext& ui) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
    show_view_mode(show, mode, app, ui);
    ImGui::End();
  });
  return thread_cpu_ms() - t0;
}

}  // namespace qv::bench
