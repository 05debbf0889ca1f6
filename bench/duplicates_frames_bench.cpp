// Headless frames of the duplicates view over a model snapshot of N nodes
// holding a kept content result of G groups (two files each, every group
// its own digest), as the window draws it: the search's step, the group
// table and the rows, the default Size columns, one group expanded and the
// focus in the middle of the list.
//
//   BM_DuplicatesFrame/N/G    a steady frame (the result kept, nothing
//                             changed)
//   BM_DuplicatesRebuild/N/G  the frame after a new result arrived (its
//                             table and rows built again)
//
// Each iteration is one frame timed on the thread's CPU clock; counters:
// frame_ms (mean), max_frame_ms, rows (the table's rows).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "app_fs/duplicates/duplicate_search.hpp"
#include "app_fs/duplicates/duplicates_table.hpp"
#include "app_fs/view_model/tree_columns.hpp"
#include "app_fs/view_model/view_frame.hpp"
#include "fssnap/analysis/duplicate_group_order.hpp"
#include "fsviews/duplicates_module.hpp"
#include "fsviews/view_modes.hpp"
#include "l10n/ui_language.hpp"
#include "model_snapshot.hpp"
#include "uiutils/testing/headless_ui.hpp"
#include "view_frame.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr float kWidth = 1920, kHeight = 1080;

struct Model {
  SnapshotHandle handle;
  std::vector<NodeId> files;  // every file, in id order
};

const Model& model(size_t nodes) {
  static std::map<size_t, Model> built;
  auto it = built.find(nodes);
  if (it == built.end()) {
    Model m;
    m.handle = bench::shared_model_snapshot(nodes);
    {
      auto w = m.handle.write();
      (*w)->rebuild_derived_state();
      for (NodeId id = 1; id < (*w)->node_count(); ++id)
        if (!is_folder((*w)->node(id).flags)) m.files.push_back(id);
    }
    it = built.emplace(nodes, std::move(m)).first;
  }
  return it->second;
}

// `count` content groups of two files each, spread over the snapshot.
DuplicateGroups content_groups(const Model& m, size_t count) {
  auto guard = m.handle.read();
  const Snapshot& s = **guard;
  std::vector<DuplicateGroup> groups;
  groups.reserve(count);
  const size_t step = std::max<size_t>(2, m.files.size() / count);
  for (size_t g = 0; g < count && (g * step + 1) < m.files.size(); ++g) {
    const NodeId a = m.files[g * step], b = m.files[g * step + 1];
    DuplicateGroup group;
    group.key.kind = DuplicateGroupKey::content;
    for (size_t i = 0; i < 8; ++i) group.key.digest[i] = static_cast<uint8_t>(g >> (8 * i));
    group.key.digest[31] = 1;
    group.size = s.node(a).size;
    group.wasted = group.size;
    // As the finder writes it: the digest's first four bytes, the names.
    group.key_text = fmt::format("{:08x} · {}, {}", static_cast<uint32_t>(g), s.node_name_bytes(a), s.node_name_bytes(b));
    group.members = std::make_shared<std::vector<NodeKey>>(std::vector<NodeKey>{{a, 0}, {b, 0}});
    groups.push_back(std::move(group));
  }
  std::vector<size_t> order = collect_duplicate_groups(groups, SortDirection::descending);
  return sum_duplicate_groups(std::move(groups), std::move(order));
}

struct DuplicatesFrames {
  ui::testing::HeadlessUi h;
  RenderContext app;
  DuplicateGroups result;

  DuplicatesFrames(size_t nodes, size_t groups) {
    l10n::set_ui_language("en-US");
    const Model& m = model(nodes);
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, m.handle, "/model"});
    app.session.snapshots->active = 0;
    app.view_mode = ViewMode::DuplicateFinder;
    app.duplicate_strategy = DuplicateStrategy::Content;
    app.column_lists.size = default_column_kinds(0);
    app.state.insert(AppHostFactory{
        [](RenderContext& a) -> std::unique_ptr<AppHost> { return std::make_unique<bench::BenchHost>(a); }});
    result = content_groups(m, groups);
    keep(result);
    for (int i = 0; i < 3; ++i) frame();
    // One group open in the middle of the list, the focus on its member.
    const DuplicatesTable& table = app.state.get_or_create<DuplicatesTable>();
    const DuplicatesRowKey middle = table.roots.at(table.roots.size() / 2);
    app.duplicates_table.set_expanded(middle, 1);
    app.duplicates_table.focus(table.children(middle).at(0));
    app.duplicates_table.request_scroll(kScrollCentre);
    for (int i = 0; i < 4; ++i) frame();
  }
  // Keeps `groups` as the search's answer for the view as it is now, so
  // the step starts no search.
  void keep(DuplicateGroups groups) {
    auto frame = build_view_frame(app, 0, std::chrono::steady_clock::now() + 1s);
    if (!frame) return;
    DuplicateSearchState& state = duplicate_search_state(app);
    std::lock_guard lock(state.mutex);
    state.stored_key = duplicate_request_key(*frame, app);
    state.result = std::move(groups);
    state.stored_at = h.ui().now();
  }
  // One frame; its thread CPU time in ms.
  double frame() {
    return bench::view_frame_ms(h, app, show_duplicates_view, ViewMode::DuplicateFinder, kWidth, kHeight);
  }
  size_t rows() const { return app.duplicates_table.cached_rows ? app.duplicates_table.cached_rows->size() : 0; }
};

void report(benchmark::State& state, const DuplicatesFrames& v, double total, double worst) {
  state.counters["frame_ms"] = total / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["max_frame_ms"] = worst;
  state.counters["rows"] = static_cast<double>(v.rows());
}

void BM_DuplicatesFrame(benchmark::State& state) {
  DuplicatesFrames v(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  double total = 0, worst = 0;
  for (auto _ : state) {
    const double ms = v.frame();
    total += ms;
    worst = std::max(worst, ms);
  }
  if (v.rows() < 2) return state.SkipWithError("the table shows no rows");
  report(state, v, total, worst);
}

void BM_DuplicatesRebuild(benchmark::State& state) {
  DuplicatesFrames v(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  double total = 0, worst = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new answer: the same groups in new lists, as a search that found
    // them again hands over.
    DuplicateGroups again = sum_duplicate_groups(*v.result.groups, *v.result.display_order);
    v.keep(std::move(again));
    state.ResumeTiming();
    const double ms = v.frame();
    total += ms;
    worst = std::max(worst, ms);
  }
  if (v.rows() < 2) return state.SkipWithError("the table shows no rows");
  report(state, v, total, worst);
}

}  // namespace

BENCHMARK(BM_DuplicatesFrame)->Args({10'000'000, 100'000})->ArgNames({"nodes", "groups"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuplicatesRebuild)
    ->Args({10'000'000, 100'000})
    ->ArgNames({"nodes", "groups"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace qv
