// The panels on large model snapshots (1,000,000 and 10,000,000 nodes):
//   BM_ExtensionBreakdown: one breakdown walk of a snapshot;
//   BM_ExtensionsTabFrame: windowless frames of the grouping panel's
//     Extensions tab, first while its worker walks the snapshot, then
//     steady; with `scan` set, a writer keeps changing the snapshot
//     meanwhile (new files under its write lock, as a rescan does);
//   BM_TaskLogFrame: frames of the task log window over a 100,000-line log:
//     the first, those until every row is measured, then frames scrolling
//     down through the log;
//   BM_MemoryWindowFrame: frames of the memory window's contents.
// Counters: max_frame_ms and mean_frame_ms (thread CPU time of the
// interface thread), ready_ms (until the tab first showed rows). Run by hand:
//   bench_panels --benchmark_filter='/10000000'
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app_fs/grouping/extension_breakdown.hpp"
#include "app_fs/grouping/grouping_state.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fsviews/grouping_panel.hpp"
#include "fsviews/tasks_panel.hpp"
#include "model_snapshot.hpp"
#include "quorvan2/memory_window.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace {

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + ts.tv_nsec * 1e-6;
}

qv::SnapshotHandle model(size_t nodes) {
  static std::map<size_t, qv::SnapshotHandle> made;
  auto it = made.find(nodes);
  if (it != made.end()) return it->second;
  auto s = std::make_unique<qv::Snapshot>("/bench");
  qv::bench::add_model_nodes(*s, qv::bench::make_tree_model(nodes, 1));
  s->sort_children_by_name();
  made.clear();  // one large model at a time
  return made[nodes] = qv::SnapshotHandle(std::move(s));
}

struct Frames {
  double max = 0, sum = 0;
  int count = 0;
  void add(double ms) {
    max = std::max(max, ms);
    sum += ms;
    ++count;
  }
};

template <class Draw>
double timed_frame(qv::ui::testing::HeadlessUi& h, Draw draw) {
  double spent = 0;
  h.frame([&](qv::ui::UiContext& ui) {
    const double t0 = thread_cpu_ms();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 700));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
    draw(ui);
    ImGui::End();
    spent = thread_cpu_ms() - t0;
  });
  return spent;
}

void BM_ExtensionBreakdown(benchmark::State& state) {
  const qv::SnapshotHandle handle = model(static_cast<size_t>(state.range(0)));
  auto guard = handle.read();
  for (auto _ : state) benchmark::DoNotOptimize(qv::extension_breakdown(**guard, true));
  state.counters["nodes"] = static_cast<double>((*guard)->node_count());
}

void BM_ExtensionsTabFrame(benchmark::State& state) {
  const qv::SnapshotHandle handle = model(static_cast<size_t>(state.range(0)));
  const bool scan = state.range(1) != 0;
  for (auto _ : state) {
    qv::ui::testing::HeadlessUi h;
    qv::RenderContext app;
    app.session.snapshots.emplace();
    app.session.snapshots->insert({0, handle, "/bench"});
    app.session.snapshots->active = 0;
    app.show_grouping_panel = true;
    app.show_categories = false;
    std::atomic<bool> stop{false};
    std::thread writer;
    if (scan) {
      writer = std::thread([&] {
        for (int i = 0; !stop; ++i) {
          if (auto w = handle.write()) {
            qv::Snapshot& s = **w;
            s.add_file_node(*s.names().intern("new_" + std::to_string(i) + ".txt"), qv::kRootId, 10, 0, 0, false, 1,
                            std::nullopt);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    }
    Frames frames;
    const auto start = std::chrono::steady_clock::now();
    double ready_ms = -1;
    for (int i = 0; i < 400 && (ready_ms < 0 || frames.count < 200); ++i) {
      frames.add(timed_frame(h, [&](qv::ui::UiContext& ui) { qv::draw_grouping_panel(app, ui); }));
      h.clock().advance(std::chrono::milliseconds(16));
      const auto& caches = app.state.get_or_create<qv::GroupingData>().extension_caches;
      if (ready_ms < 0 && caches.contains(0) && caches.at(0)->rows())
        ready_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (ready_ms < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop = true;
    if (writer.joinable()) writer.join();
    state.counters["max_frame_ms"] = frames.max;
    state.counters["mean_frame_ms"] = frames.sum / frames.count;
    state.counters["ready_ms"] = ready_ms;
    state.counters["frames"] = frames.count;
  }
}

void BM_TaskLogFrame(benchmark::State& state) {
  qv::ui::testing::HeadlessUi h;
  qv::RenderContext app;
  qv::TaskManager tasks;
  app.state.insert(tasks);
  const qv::TaskId id = tasks.start_task("task-copy", "/data/source \u2192 /data/target").id();
  {
    // Appended under the lock directly: the task manager's log limit would
    // keep about half of these lines.
    auto lock = tasks.lock();
    qv::TaskRecord* task = lock.find(id);
    for (int i = 0; i < state.range(0); ++i) {
      std::string path = "/data/source/folder_" + std::to_string(i % 997) + "/file_" + std::to_string(i) + ".bin";
      const uint32_t length = static_cast<uint32_t>(path.size());
      task->log.push_back({length, path + ": copied", std::chrono::system_clock::now(), {}, i % 50 == 0});
    }
  }
  app.state.get_or_create<qv::TasksPanelState>().log_task_id = id;
  Frames frames;
  auto draw = [&] {
    h.frame([&](qv::ui::UiContext& ui) {
      const double t0 = thread_cpu_ms();
      qv::draw_task_log_window(app, ui);
      frames.add(thread_cpu_ms() - t0);
    });
  };
  draw();
  const double first = frames.max;
  // Until every row is measured (the window asks for frames meanwhile).
  int settle = 0;
  while (h.repaint_due() && settle < 1000) {
    draw();
    ++settle;
  }
  const double settle_max = frames.max;
  // Then frames that scroll down through the log, as a reader does.
  const qv::ui::WidgetRecord* window = nullptr;
  for (const auto& r : h.ui().a11y().records())
    if (r.role == qv::ui::Role::Window) window = &r;
  if (window) h.move((window->rect.x0 + window->rect.x1) / 2, (window->rect.y0 + window->rect.y1) / 2);
  frames = {};
  for (auto _ : state) {
    h.scroll(-40);
    draw();
  }
  state.counters["first_frame_ms"] = first;
  state.counters["settle_frames"] = settle;
  state.counters["settle_max_frame_ms"] = settle_max;
  state.counters["max_frame_ms"] = frames.max;
  state.counters["mean_frame_ms"] = frames.sum / std::max(1, frames.count);
}

void BM_MemoryWindowFrame(benchmark::State& state) {
  const qv::SnapshotHandle handle = model(static_cast<size_t>(state.range(0)));
  qv::ui::testing::HeadlessUi h;
  qv::RenderContext app;
  app.session.snapshots.emplace();
  app.session.snapshots->insert({0, handle, "/bench"});
  app.session.snapshots->active = 0;
  Frames frames;
  const double first = timed_frame(h, [&](qv::ui::UiContext& ui) { qv::memory_window_contents(app, ui); });
  for (auto _ : state)
    frames.add(timed_frame(h, [&](qv::ui::UiContext& ui) { qv::memory_window_contents(app, ui); }));
  state.counters["first_frame_ms"] = first;
  state.counters["max_frame_ms"] = frames.max;
  state.counters["mean_frame_ms"] = frames.sum / std::max(1, frames.count);
}

}  // namespace

BENCHMARK(BM_ExtensionBreakdown)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtensionsTabFrame)
    ->Args({1'000'000, 0})
    ->Args({10'000'000, 0})
    ->Args({10'000'000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskLogFrame)->Arg(100'000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryWindowFrame)->Arg(1'000'000)->Arg(10'000'000)->Iterations(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
