// The charts at 1920 × 1080 over the model snapshot (10^6 and 10^7 nodes):
// building the chart data, the treemap layout, the ring layout at radius
// 500 and both SVG documents, with the cell and segment counts and the
// document sizes.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "fscharts/chart_document.hpp"
#include "fscharts/ring_layout.hpp"
#include "fscharts/treemap_layout.hpp"
#include "model_snapshot.hpp"

namespace qv {
namespace {

// Used both for the fixture's map and inside BM_ChartData's timed loop, so the layouts work on a
// map made with the same settings as the one timed there.
ViewNodeMap build(const Snapshot& s) {
  return build_view_node_data(s, ColumnMode::Size, true, false, ColorMode::None, std::nullopt, false, GroupFilter{},
                              std::chrono::steady_clock::now() - std::chrono::seconds(1));
}

// Keeps the snapshot beside the node map built from it. The layout benchmarks hold raw pointers to
// these members, so a fixture must stay alive and in place while they run.
struct Fixture {
  std::unique_ptr<Snapshot> snapshot;
  ViewNodeMap nodes;
  ui::Palette palette = ui::chart_palette(false, ui::Color::rgb(241, 243, 246));
};

// Builds the model once per node count and keeps it until the process ends. Benchmarks call this
// ahead of their timed loop, so the set-up stays out of the figures, and the library's repeated
// calls to find an iteration count reuse it.
Fixture& fixture(size_t node_count) {
  static std::map<size_t, std::unique_ptr<Fixture>> built;
  auto& f = built[node_count];
  // operator[] has just inserted a null pointer if this count is new, so null means not built yet.
  if (!f) {
    f = std::make_unique<Fixture>();
    f->snapshot = std::make_unique<Snapshot>("/model");
    auto model = bench::make_tree_model(node_count, 1);
    bench::add_model_nodes(*f->snapshot, model);
    f->nodes = build(*f->snapshot);
  }
  return *f;
}

void BM_ChartData(benchmark::State& state) {
  Fixture& f = fixture(static_cast<size_t>(state.range(0)));
  size_t entries = 0;
  for (auto _ : state) {
    // The map is also destroyed within the iteration, so the time covers freeing it.
    ViewNodeMap m = build(*f.snapshot);
    entries = m.size();
    benchmark::DoNotOptimize(m);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_TreemapLayout(benchmark::State& state) {
  Fixture& f = fixture(static_cast<size_t>(state.range(0)));
  TreemapLayout l;
  // Read once, so all iterations lay out for the same instant.
  l.now = std::chrono::steady_clock::now();
  l.snapshot = f.snapshot.get();
  l.nodes = &f.nodes;
  l.palette = &f.palette;
  size_t cells = 0;
  for (auto _ : state) {
    // Reset each time: the counter reports one layout's cells, not the sum over the iterations.
    cells = 0;
    // Answers 17 for every string, which keeps font work out of the timing.
    l.layout_node({0, 0, 1920, 1080}, 0, 0, 0, [](std::string_view) { return 17.0f; },
                  [&](const TreemapCell& c) {
                    ++cells;
                    benchmark::DoNotOptimize(c.fill);
                    return false;
                  });
  }
  state.counters["cells"] = static_cast<double>(cells);
}

void BM_RingLayout(benchmark::State& state) {
  Fixture& f = fixture(static_cast<size_t>(state.range(0)));
  RingLayoutInputs in;
  in.now = std::chrono::steady_clock::now();
  in.nodes = &f.nodes;
  in.palette = &f.palette;
  in.radius = 500;
  size_t segments = 0;
  for (auto _ : state) {
    auto l = RingLayout::build(in);
    segments = l->segments.size();
    benchmark::DoNotOptimize(l);
  }
  state.counters["segments"] = static_cast<double>(segments);
}

// Starts from the snapshot and settings alone; the fixture's ready node map and palette are not
// passed in.
void svg(benchmark::State& state, ViewMode mode) {
  Fixture& f = fixture(static_cast<size_t>(state.range(0)));
  const ChartExportSettings settings = ChartExportSettings::defaults(mode, false);
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = build_chart_svg(*f.snapshot, settings);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_TreemapSvg(benchmark::State& state) { svg(state, ViewMode::TreeMap); }
void BM_RingSvg(benchmark::State& state) { svg(state, ViewMode::RingChart); }

BENCHMARK(BM_ChartData)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreemapLayout)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingLayout)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreemapSvg)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingSvg)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

BENCHMARK_MAIN();
