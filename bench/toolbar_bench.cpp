// The toolbar and the developer edits.
// - One toolbar frame with every item and three contributed items, its
//   measuring included (thread CPU time of draw_toolbar), outside and in
//   search mode.
// - On a 10,000,000-node snapshot in memory, the write-locked step of a
//   rename and of a 10,000-node paste (also one whose nodes cross the
//   growth point of the tables keyed by folder), the name index and the
//   tables' room made beforehand as the edit's worker does; removing a
//   folder of 1,000,000 nodes (three such folders, one per iteration).
//   Each reports the median and slowest of its iterations, in wall time
//   and in the thread's processor time.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/builder.hpp"
#include "app_fs/session/developer_edits.hpp"
#include "app_fs/session/session.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/transferable_subtree.hpp"
#include "fsviews/shell_commands.hpp"
#include "fsviews/toolbar_module.hpp"
#include "fsviews/view_modes.hpp"
#include "l10n/ui_language.hpp"
#include "model_snapshot.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace {

using namespace qv;

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A command the other modules would register (the sidebar toggle, the
// categories button).
struct Stand final : ui::Command {
  explicit Stand(std::string id, ui::Icon icon) : id_(std::move(id)), icon_(icon) {}
  std::string_view id() const override { return id_; }
  std::string label() const override { return id_; }
  std::optional<ui::Icon> icon() const override { return icon_; }
  bool run(RenderContext&, ui::UiContext&) override { return true; }
  std::string id_;
  ui::Icon icon_;
};

void BM_ToolbarFrame(benchmark::State& state) {
  l10n::set_ui_language("en-US");
  ui::testing::HeadlessUi h;
  RenderContext app;
  AppBuilder builder;
  ToolbarModule().register_module(builder);
  for (auto& c : shell_commands()) builder.add_command(std::move(c));
  builder.add_command(std::make_unique<Stand>("toggle_sidebar", ui::icons::sidebar));
  builder.add_command(std::make_unique<Stand>("toggle_categories", ui::icons::category));
  SidePanelEntry drives;
  drives.id = "drives_panel";
  builder.add_side_panel(std::move(drives));
  for (ViewMode m : {ViewMode::Tree, ViewMode::List, ViewMode::TreeMap, ViewMode::RingChart, ViewMode::DuplicateFinder})
    builder.add_central_view(CentralView{std::string(view_mode_info(m).id), {}, {}});
  auto item = [](float w) {
    return ToolbarItemFn{[w](RenderContext&, ui::UiContext&) { return ui::ItemSize{w, 22}; },
                         [w](RenderContext&, ui::UiContext&) { ImGui::Dummy(ImVec2(w, 22)); }};
  };
  builder.toolbar_extensions().first = {item(22), item(22)};
  builder.toolbar_extensions().second = {item(60)};
  app.state.absorb(builder.resources);
  derive_toolbar_state(app, builder);
  install_snapshot(app, InstallKind::folder_scan, std::make_shared<std::atomic<bool>>(false), "/data",
                   SnapshotHandle::make("/data"), true);
  app.session.scanning = false;
  if (state.range(0) == 1) app.column_mode = ColumnMode::Search;
  const float width = static_cast<float>(state.range(1));
  double total = 0, slowest = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    double ms = 0;
    h.frame([&](ui::UiContext& ui) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 60));
      ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      const double start = thread_cpu_ms();
      draw_toolbar(app, ui, width);
      ms = thread_cpu_ms() - start;
      ImGui::End();
    });
    state.SetIterationTime(ms / 1e3);
    total += ms;
    slowest = std::max(slowest, ms);
    ++frames;
  }
  state.counters["cpu_ms_mean"] = total / static_cast<double>(frames);
  state.counters["cpu_ms_slowest"] = slowest;
}
// (search mode, window width): wide and narrow.
BENCHMARK(BM_ToolbarFrame)->Args({0, 1000})->Args({0, 420})->Args({1, 1000})->UseManualTime()->Unit(benchmark::kMillisecond);

// The 10,000,000-node snapshot with three folders of 1,000,000 nodes (one
// removed per iteration) and one of 10,000 nodes below its root, built once.
struct Big {
  Snapshot s{"/bench"};
  std::vector<NodeId> millions;
  NodeId ten_thousand = 0;
  Big() {
    auto model = bench::make_tree_model(6'990'000);
    bench::add_model_nodes(s, model);
    auto folder_of = [&](const std::string& name, size_t count) {
      const NodeId top = s.add_folder_node(*s.names().intern(name), kRootId, 0);
      NodeId cur = top;
      for (size_t i = 0; i + 1 < count; ++i) {
        if (i % 100 == 0) {
          cur = s.add_folder_node(*s.names().intern(name + std::to_string(i)), top, 0);
          continue;
        }
        s.add_file_node(*s.names().intern("f" + std::to_string(i % 5000)), cur, 1000, 1, 0, false, 1, std::nullopt);
      }
      return top;
    };
    for (int i = 0; i < 3; ++i) millions.push_back(folder_of("million" + std::to_string(i), 1'000'000));
    ten_thousand = folder_of("ten_thousand", 10'000);
    (void)s.name_nodes();  // as the edit's worker does before the write step
  }
};
Big& big() {
  static Big b;
  return b;
}

// The iterations' median and slowest times as counters (the reported time is their mean).
struct Times {
  std::vector<double> ms;
  std::vector<double> cpu_ms;  // the thread's processor time: the step's own work, without preemption
  void add(benchmark::State& state, double value, double cpu) {
    ms.push_back(value);
    cpu_ms.push_back(cpu);
    state.SetIterationTime(value / 1e3);
  }
  static double median(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  void report(benchmark::State& state, const Snapshot& s) {
    if (ms.empty()) return;
    state.counters["median_ms"] = median(ms);
    state.counters["slowest_ms"] = ms.back();
    state.counters["cpu_median_ms"] = median(cpu_ms);
    state.counters["cpu_slowest_ms"] = cpu_ms.back();
    state.counters["nodes"] = static_cast<double>(s.node_count());
  }
};

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_RenameWriteStep(benchmark::State& state) {
  Big& b = big();
  Times times;
  int n = 0;
  for (auto _ : state) {
    (void)b.s.name_nodes();
    const double cpu_start = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    apply_rename(b.s, RenameEdit{"renamed_" + std::to_string(n++), b.ten_thousand});
    b.s.refresh_error_marks();
    times.add(state, ms_since(start), thread_cpu_ms() - cpu_start);
  }
  times.report(state, b.s);
}
BENCHMARK(BM_RenameWriteStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

// Adds folders of one file below the root until the tables keyed by
// folder are 50 entries short of growing: the next paste crosses the point.
void fill_folder_tables_to_growth(Snapshot& s) {
  const NameId name = *s.names().intern("filler");
  for (;;) {
    const size_t capacity = s.children_map().capacity();
    if (s.children_map().size() + 50 >= capacity - capacity / 8) break;
    s.add_file_node(name, s.add_folder_node(name, kRootId, 0), 1, 1, 0, false, 1, std::nullopt);
  }
}

// Argument 1: the first paste crosses the growth point of the tables keyed
// by folder, which then grow inside the write step (the edit's worker
// holds only the read lock: it builds the name index, nothing more).
void BM_PasteWriteStep(benchmark::State& state) {
  Big& b = big();
  const TransferableSubtree subtree = b.s.export_subtree_same_pool(b.ten_thousand);
  if (state.range(0) == 1) fill_folder_tables_to_growth(b.s);
  Times times;
  for (auto _ : state) {
    TransferableSubtree copy = subtree;
    (void)b.s.name_nodes();
    const double cpu_start = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    const bool pasted = apply_paste(b.s, PasteEdit{std::move(copy), kRootId});
    b.s.refresh_error_marks();
    times.add(state, ms_since(start), thread_cpu_ms() - cpu_start);
    if (!pasted) state.SkipWithError("the paste failed");
  }
  times.report(state, b.s);
}
BENCHMARK(BM_PasteWriteStep)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RemoveMillionFolder(benchmark::State& state) {
  Big& b = big();
  Times times;
  size_t next = 0;
  for (auto _ : state) {
    const double cpu_start = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    b.s.remove_node(b.millions.at(next++));
    b.s.refresh_error_marks();
    times.add(state, ms_since(start), thread_cpu_ms() - cpu_start);
  }
  times.report(state, b.s);
}
BENCHMARK(BM_RemoveMillionFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
