// Interface-thread costs of the integrity module on large data:
// - BM_CreateCommandFrame: the click of "create_content_baseline" on an
//   open snapshot of N nodes with a hashing rule on every 1,000th node
//   (CPU time of the click on the interface thread; walk_ms is the walk
//   over the node table that larger snapshots have done on the job's
//   thread). The job itself fails at once: the model's root is not on disk.
// - BM_IntegrityWindowFrame: frames of the integrity window showing a
//   latest report of N records (CPU time per frame, scrolled to the end
//   halfway through).
// The budget is 16 ms of CPU per frame. Run by hand:
//   bench_integrity_frames --benchmark_filter='10000000|1000000'
#include <benchmark/benchmark.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app_fs/integrity_work/creation_records.hpp"
#include "app_fs/integrity_work/integrity_commands.hpp"
#include "app_fs/integrity_work/integrity_results.hpp"
#include "app_fs/jobs/job_steps.hpp"
#include "app_fs/render_context.hpp"
#include "fsviews/integrity/integrity_window.hpp"
#include "l10n/ui_language.hpp"
#include "model_snapshot.hpp"
#include "uiutils/imgui_ext/a11y.hpp"
#include "uiutils/imgui_ext/ui_context.hpp"
#include "uiutils/testing/headless_ui.hpp"

namespace {

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + ts.tv_nsec * 1e-6;
}

struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    path = std::filesystem::temp_directory_path() / ("qv-integrity-frames-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
};

void open_acquired(qv::RenderContext& app, const qv::SnapshotHandle& snapshot, const std::string& root) {
  app.session.snapshots.emplace();
  app.session.snapshots->insert({*app.session.snapshots->take_source(), snapshot, root, true});
}

void report_frames(benchmark::State& state, std::vector<double> frames) {
  if (frames.empty()) return;
  std::sort(frames.begin(), frames.end());
  state.counters["max_frame_ms"] = frames.back();
  state.counters["median_frame_ms"] = frames[frames.size() / 2];
}

void BM_CreateCommandFrame(benchmark::State& state) {
  const size_t nodes = static_cast<size_t>(state.range(0));
  qv::SnapshotHandle snapshot = qv::SnapshotHandle::make("/qv-bench-absent-root");
  {
    auto guard = snapshot.write();
    std::vector<qv::NodeId> ids = qv::bench::add_model_nodes(**guard, qv::bench::make_tree_model(nodes, 1));
    for (size_t i = 1; i < ids.size(); i += 1000) (*guard)->set_content_state(ids[i], qv::HashingRule::Exclude);
  }
  double walk_ms = 0;
  {
    auto guard = snapshot.read();
    const double t0 = thread_cpu_ms();
    benchmark::DoNotOptimize(qv::creation_records(**guard));
    walk_ms = thread_cpu_ms() - t0;
  }
  ScratchFolder scratch;
  std::vector<double> frames;
  for (auto _ : state) {
    qv::RenderContext app;
    app.portable_snapshot_folder = scratch.path.string();
    open_acquired(app, snapshot, "/qv-bench-absent-root");
    const double t0 = thread_cpu_ms();
    const bool started = qv::run_integrity_action(app, qv::IntegrityAction::create);
    frames.push_back(thread_cpu_ms() - t0);
    if (!started) {
      state.SkipWithError("the command did not start");
      break;
    }
    state.PauseTiming();
    while (app.state.get_or_create<qv::IntegrityState>().busy) qv::run_job_steps(app, std::chrono::steady_clock::now());
    qv::stop_jobs_for_close(app);
    state.ResumeTiming();
  }
  report_frames(state, std::move(frames));
  state.counters["walk_ms"] = walk_ms;
}
BENCHMARK(BM_CreateCommandFrame)
    ->Arg(200'000)
    ->Arg(10'000'000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_IntegrityWindowFrame(benchmark::State& state) {
  const size_t records = static_cast<size_t>(state.range(0));
  qv::l10n::set_ui_language("en-US");
  ScratchFolder scratch;
  const std::string root = scratch.path.string();
  qv::RenderContext app;
  app.portable_snapshot_folder = root;
  open_acquired(app, qv::SnapshotHandle::make(root), root);
  auto report = std::make_shared<qv::Report>();
  report->records.resize(records);
  for (size_t i = 0; i < records; ++i) {
    report->records[i].stream = qv::StreamPath::file(qv::StoredPath::of_texts({"d", "f" + std::to_string(i)}));
    report->records[i].status = qv::VerificationStatus::Changed;
  }
  app.integrity_views[root] = std::make_shared<const qv::IntegrityView>(
      qv::build_integrity_view(std::make_shared<const qv::Baseline>(), {}, std::move(report)));
  app.state.get_or_create<qv::IntegrityState>().window_open = true;

  qv::ui::testing::HeadlessUi h;
  h.ui().a11y().set_recording(true);
  auto draw = [&](qv::ui::UiContext& ui) { qv::draw_integrity_window(app, ui); };
  std::vector<double> frames;
  int n = 0;
  for (auto _ : state) {
    if (n == 30) h.move(400, 300);  // over the list
    if (n++ == 31) h.scroll(-1e6f);  // to its end
    const double t0 = thread_cpu_ms();
    h.frame(draw);
    frames.push_back(thread_cpu_ms() - t0);
  }
  report_frames(state, std::move(frames));
  // The rows the last frame built, and the last one's label.
  double rows = 0;
  std::string last;
  for (const qv::ui::WidgetRecord& r : h.ui().a11y().records())
    if (r.role == qv::ui::Role::Row) ++rows, last = r.label;
  state.counters["rows_built"] = rows;
  state.SetLabel(last);
}
BENCHMARK(BM_IntegrityWindowFrame)->Arg(1'000'000)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
