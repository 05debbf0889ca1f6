// Frames of the whole application while it opens a 10,000,000-node snapshot:
// the program's module table in windowless toolkit frames, the snapshot
// file read by the start-up load on its worker. Every frame's CPU time on
// the interface thread is taken, from the first frame through the load and
// a second of frames with the snapshot open (the budget is 16 ms each).
//
// Reports: max_frame_ms, median_frame_ms, frames (all), load_frames (frames
// drawn while the file was read) and load_s (wall time of the read). The
// snapshot is built and written to a temporary file before anything is
// timed, and removed afterwards. Run by hand:
//   bench_window_frame --benchmark_filter='10000000'
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.hpp"
#include "app_fs/jobs/snapshot_load.hpp"
#include "fstree/io/snapshot_file.hpp"
#include "frame_times.hpp"
#include "model_snapshot.hpp"
#include "quorvan2/modules.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace {

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + ts.tv_nsec * 1e-6;
}

// The snapshot file, written once per size.
std::string snapshot_file(size_t nodes) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("qv-frame-bench-" + std::to_string(getpid()) + "-" + std::to_string(nodes) + ".fssz"))
                               .string();
  if (std::filesystem::exists(path)) return path;
  auto model = qv::bench::make_tree_model(nodes, 1);
  qv::Snapshot s("/bench");
  qv::bench::add_model_nodes(s, model);
  s.sort_children_by_name();
  if (!qv::write_fssz(s, path)) return {};
  return path;
}

void BM_FramesOpeningSnapshot(benchmark::State& state) {
  const size_t nodes = static_cast<size_t>(state.range(0));
  const std::string path = snapshot_file(nodes);
  if (path.empty()) {
    state.SkipWithError("the snapshot file could not be written");
    return;
  }
  std::vector<double> frames;
  int load_frames = 0;
  double load_s = 0;
  for (auto _ : state) {
    qv::ui::testing::HeadlessUi h;
    qv::AppBuilder builder;
    for (auto& m : qv::ui_modules()) builder.register_module(std::move(m));
    qv::LaunchCapture capture;
    capture.snapshot_arg = path;
    capture.start_snapshot_load = [](qv::RenderContext& app, std::string p) {
      qv::start_snapshot_load(app, std::move(p), false);
    };
    qv::CreationContext creation{h.ui(), nullptr};
    const auto load_start = std::chrono::steady_clock::now();
    std::unique_ptr<qv::Application> app = qv::create_application(creation, std::move(builder), std::move(capture));
    qv::FrameInfo info;
    auto draw = [&](qv::ui::UiContext& ui) {
      app->logic(ui, info);
      app->ui(ui, info);
    };
    auto loaded = [&] {
      const auto& open = app->context().session.snapshots;
      return open && !open->entries.empty();
    };
    // Through the load, then a second of frames with the snapshot open.
    int after = 0;
    while (after < 60) {
      const double t0 = thread_cpu_ms();
      h.frame(draw);
      frames.push_back(thread_cpu_ms() - t0);
      info.previous_cpu_seconds = static_cast<float>(frames.back() / 1e3);
      ++info.frame;
      if (!loaded()) {
        ++load_frames;
        load_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - load_start).count();
        if (load_s > 600) {
          state.SkipWithError("the snapshot did not open within 10 minutes");
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));  // the shell sleeps between frames too
      } else {
        ++after;
      }
    }
  }
  std::filesystem::remove(path);
  if (frames.empty()) return;
  qv::bench::report_frame_times(state, std::move(frames));
  state.counters["load_frames"] = load_frames;
  state.counters["load_s"] = load_s;
}
BENCHMARK(BM_FramesOpeningSnapshot)->Arg(100'000)->Arg(10'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
