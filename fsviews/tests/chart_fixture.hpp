#pragma once
// A snapshot shown in the treemap or the ring chart, frame by frame in a
// headless window of 1000 × 700: big/ holds 90 % of the bytes (a.bin,
// b.bin and sub/c.bin), small.txt the rest. Chart data starts settled.

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "fsviews/view_modes.hpp"
#include "l10n/ui_language.hpp"
#include "qvtest/tree_fixture.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "view_fixture.hpp"

namespace qv::test {

struct ChartView {
  ui::testing::HeadlessUi h;
  RenderContext app;
  SnapshotHandle handle;
  std::vector<std::string> ran;
  std::shared_ptr<CountingRepaint> repaint = std::make_shared<CountingRepaint>();
  NodeId big, a, b, sub, c, small;

  ShowViewFn show;

  ChartView(ViewMode mode, ShowViewFn show_fn) : show(std::move(show_fn)) {
    l10n::set_ui_language("en-US");
    auto s = std::make_unique<Snapshot>("/data/root");
    a = file(*s, "big/a.bin", 6 * 4096);
    b = file(*s, "big/b.bin", 2 * 4096);
    c = file(*s, "big/sub/c.bin", 4096);
    small = file(*s, "small.txt", 4096);
    big = folder(*s, "big");
    sub = folder(*s, "big/sub");
    handle = SnapshotHandle(std::move(s));
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, "/data/root"});
    app.session.snapshots->active = 0;
    app.repaint = repaint;
    app.view_mode = mode;
    app.skip_chart_animation = true;
    app.state.insert(AppHostFactory{[this](RenderContext& ctx) -> std::unique_ptr<AppHost> {
      return std::make_unique<FakeHost>(ctx, &ran);
    }});
  }
  void frame() {
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(ui::testing::HeadlessUi::width, ui::testing::HeadlessUi::height));
      ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
      // Another view mode (a file revealed in the tree) draws nothing here.
      if (app.view_mode == ViewMode::TreeMap || app.view_mode == ViewMode::RingChart)
        show_view_mode(show, app.view_mode, app, ui);
      ImGui::End();
    });
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) frame();
  }
  // A labelled cell of the last frame.
  const ui::WidgetRecord* cell(std::string_view label) {
    for (const ui::WidgetRecord& r : h.ui().a11y().records())
      if (r.role == ui::Role::Button && r.label == label) return &r;
    return nullptr;
  }
  ImVec2 middle(std::string_view label) {
    const ui::WidgetRecord* r = cell(label);
    EXPECT_NE(r, nullptr) << label;
    if (r == nullptr) return ImVec2(0, 0);
    return ImVec2((r->rect.x0 + r->rect.x1) / 2, (r->rect.y0 + r->rect.y1) / 2);
  }
  NodeKey key(NodeId node) const { return NodeKey{node, 0}; }
};

}  // namespace qv::test
