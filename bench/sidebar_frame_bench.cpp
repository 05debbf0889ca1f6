// Windowless frames of the locations sidebar: one folder location with a
// history of `range(0)` saved snapshot files (its section open, scrolled
// well into it) while a model snapshot of `range(1)` nodes is loaded from one
// of them; the pointer rests on a history row. Other locations: 4
// favourites, 10 folders with one saved file each.
//   BM_SidebarFrame: counters max_frame_ms and mean_frame_ms (thread CPU
//   time of the panel's frame, after the first 10 frames), frames, and the
//   rows drawn in the last frame.
// Run by hand:
//   bench_sidebar_frame --benchmark_filter='/1000/10000000'
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "app_fs/render_context.hpp"
#include "app_fs/sidebar/sidebar_state.hpp"
#include "fsviews/snapshot_sidebar/sidebar_panel.hpp"
#include "headless_view.hpp"
#include "model_snapshot.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace {

qv::SnapshotHandle model(size_t nodes) {
  static std::map<size_t, qv::SnapshotHandle> made;
  auto it = made.find(nodes);
  if (it != made.end()) return it->second;
  auto s = std::make_unique<qv::Snapshot>("/data/big");
  qv::bench::add_model_nodes(*s, qv::bench::make_tree_model(nodes, 1));
  s->sort_children_by_name();
  made.clear();  // one large model at a time
  return made[nodes] = qv::SnapshotHandle(std::move(s));
}

qv::SnapshotFileEntry saved(std::string file, std::string root, int64_t created) {
  qv::SnapshotFileEntry e;
  e.path = std::move(file);
  e.metadata.root_path = std::move(root);
  e.metadata.creation_timestamp = created;
  e.metadata.total_size = 1 << 20;
  return e;
}

void BM_SidebarFrame(benchmark::State& state) {
  const int history = static_cast<int>(state.range(0));
  const qv::SnapshotHandle handle = model(static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    qv::ui::testing::HeadlessUi h;
    qv::RenderContext app;
    qv::SidebarState& sidebar = app.state.get_or_create<qv::SidebarState>();
    // The panel's threads are not started: no check is due, none runs.
    sidebar.availability.last_check = h.ui().clock_now();
    sidebar.availability.busy = true;
    sidebar.default_favorites.clear();
    for (int i = 0; i < 4; ++i) {
      qv::SidebarLocation f;
      f.path = "/home/user/fav" + std::to_string(i);
      sidebar.default_favorites.push_back(f);
      sidebar.availability.results[f.path] = true;
    }
    std::vector<qv::SnapshotFileEntry> files;
    for (int i = 0; i < history; ++i)
      files.push_back(saved("/snaps/big-" + std::to_string(i) + ".fssz", "/data/big", 1'700'000'000 - i * 3600));
    for (int i = 0; i < 10; ++i)
      files.push_back(saved("/snaps/f" + std::to_string(i) + ".fssz", "/data/f" + std::to_string(i), 1'600'000'000));
    for (const qv::SnapshotFileEntry& e : files) sidebar.availability.results[e.metadata.root_path] = true;
    sidebar.snapshot_files.entries = std::make_shared<const std::vector<qv::SnapshotFileEntry>>(std::move(files));
    const std::string loaded = "/snaps/big-" + std::to_string(history / 2) + ".fssz";
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, loaded});
    app.session.snapshots->active = 0;
    app.last_snapshot_path = loaded;  // opens the big history section

    double max = 0, sum = 0;
    int counted = 0;
    for (int i = 0; i < 210; ++i) {
      double spent = 0;
      h.frame([&](qv::ui::UiContext& ui) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(280, 700));
        ImGui::Begin("drives_panel", nullptr, ImGuiWindowFlags_NoDecoration);
        const double t0 = qv::bench::thread_cpu_ms();
        qv::show_sidebar_panel(app, ui);
        spent = qv::bench::thread_cpu_ms() - t0;
        ImGui::End();
      });
      if (i == 4) h.move(120, 400);
      if (i == 5) h.scroll(-static_cast<float>(history) / 2);  // about the middle of the history
      h.clock().advance(std::chrono::milliseconds(16));
      if (i < 10) continue;
      max = std::max(max, spent);
      sum += spent;
      ++counted;
    }
    state.counters["max_frame_ms"] = max;
    state.counters["mean_frame_ms"] = sum / counted;
    state.counters["frames"] = counted;
    // Rows of the last frame (all groups), so a run that drew no history shows.
    state.counters["rows_drawn"] = static_cast<double>(std::count_if(
        h.ui().a11y().records().begin(), h.ui().a11y().records().end(),
        [](const qv::ui::WidgetRecord& r) { return r.role == qv::ui::Role::Button; }));
  }
}

}  // namespace

BENCHMARK(BM_SidebarFrame)->Args({1000, 1000000})->Args({1000, 10000000})->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
