// Headless frames of the treemap and ring chart views at 1920 × 1080 over
// the model snapshot: a steady frame with the layout kept, a frame that
// lays out again (the theme flips every frame), and the frames asked for
// once the chart has settled (none wanted). Counters: frame_ms (mean
// thread CPU time), max_frame_ms, cells or segments drawn (accessibility
// records, labelled cells only for the treemap), repaints (requests over
// 30 settled frames).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app_fs/app/repaint_requester.hpp"
#include "fsviews/ring_chart_view.hpp"
#include "fsviews/treemap_view.hpp"
#include "fsviews/view_modes.hpp"
#include "headless_view.hpp"
#include "model_snapshot.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "view_frame.hpp"

namespace qv {
namespace {

constexpr float kWidth = 1920, kHeight = 1080;

class CountingRepaint final : public RepaintRequester {
 public:
  void request_repaint() override { ++count; }
  void request_repaint_after(std::chrono::nanoseconds) override { ++count; }
  int count = 0;
};

struct ChartFrames {
  ui::testing::HeadlessUi h;
  RenderContext app;
  std::shared_ptr<CountingRepaint> repaint = std::make_shared<CountingRepaint>();
  ShowViewFn show;

  ChartFrames(size_t nodes, ViewMode mode, ShowViewFn fn) : show(std::move(fn)) {
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, bench::shared_model_snapshot(nodes), "/model"});
    app.session.snapshots->active = 0;
    app.view_mode = mode;
    app.repaint = repaint;
    app.skip_chart_animation = true;
    app.state.insert(AppHostFactory{
        [](RenderContext& a) -> std::unique_ptr<AppHost> { return std::make_unique<bench::BenchHost>(a); }});
  }
  // One frame; its thread CPU time in ms.
  double frame() { return bench::view_frame_ms(h, app, show, app.view_mode, kWidth, kHeight); }
  // The cells or segments one frame draws (accessibility records, which
  // are off while frames are timed).
  size_t drawn() {
    h.ui().a11y().set_recording(true);
    frame();
    size_t n = 0;
    for (const ui::WidgetRecord& r : h.ui().a11y().records()) n += r.role == ui::Role::Button;
    h.ui().a11y().set_recording(false);
    return n;
  }
};

void run_frames(benchmark::State& state, ViewMode mode, ShowViewFn show, bool relayout) {
  ChartFrames v(static_cast<size_t>(state.range(0)), mode, std::move(show));
  for (int i = 0; i < 3; ++i) v.frame();
  double total = 0, worst = 0;
  int n = 0;
  for (auto _ : state) {
    if (relayout) v.h.ui().set_dark_mode(!v.h.ui().dark_mode());
    const double ms = v.frame();
    total += ms;
    worst = std::max(worst, ms);
    ++n;
  }
  state.counters["frame_ms"] = n ? total / n : 0;
  state.counters["max_frame_ms"] = worst;
  state.counters["drawn"] = static_cast<double>(v.drawn());
  // Settled: no frames asked for.
  v.h.ui().set_dark_mode(true);
  for (int i = 0; i < 3; ++i) v.frame();
  v.repaint->count = 0;
  (void)v.h.repaint_due();
  int due = 0;
  for (int i = 0; i < 30; ++i) {
    v.frame();
    due += v.h.repaint_due();
  }
  state.counters["repaints"] = v.repaint->count + due;
}

void BM_TreemapFrame(benchmark::State& state) { run_frames(state, ViewMode::TreeMap, show_treemap_view, false); }
void BM_TreemapFrameRelayout(benchmark::State& state) {
  run_frames(state, ViewMode::TreeMap, show_treemap_view, true);
}
void BM_RingFrame(benchmark::State& state) { run_frames(state, ViewMode::RingChart, show_ring_chart_view, false); }
void BM_RingFrameRelayout(benchmark::State& state) {
  run_frames(state, ViewMode::RingChart, show_ring_chart_view, true);
}

BENCHMARK(BM_TreemapFrame)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_TreemapFrameRelayout)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_RingFrame)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_RingFrameRelayout)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
}  // namespace qv
