// The per-frame auto-save step over large open snapshots, and a scan
// starter that replaces a large open snapshot (both on the interface
// thread: each must fit well inside a frame).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/snapshot_starters.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/session/edited_snapshots.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "model_snapshot.hpp"

namespace {

qv::SnapshotHandle saved_model_snapshot(size_t nodes, uint32_t seed) {
  auto s = std::make_unique<qv::Snapshot>("/bench");
  qv::bench::add_model_nodes(*s, qv::bench::make_tree_model(nodes, seed));
  s->mark_saved();
  return qv::SnapshotHandle(std::move(s));
}

// Four open snapshots of 10,000,000 nodes in all and 100 edited entries
// waiting for their delay.
void BM_AutosaveFrame(benchmark::State& state) {
  qv::RenderContext context;
  context.auto_save.after_updates = qv::AfterUpdates::TenMinutes;
  context.auto_save.after_hashing = false;
  // Should anything be saved after all, it goes to a scratch folder.
  context.portable_snapshot_folder = (std::filesystem::temp_directory_path() / "qv-bench-autosave").string();
  context.session.snapshots.emplace();
  for (uint16_t i = 0; i < 4; ++i)
    context.session.snapshots->insert({i, saved_model_snapshot(2'500'000, i + 1), "/s/" + std::to_string(i)});
  const qv::MonotonicTime start = std::chrono::steady_clock::now();
  qv::EditedSnapshots& edited = context.state.get_or_create<qv::EditedSnapshots>();
  for (int i = 0; i < 100; ++i) edited.mark_changed(qv::SnapshotHandle::make("/edited"), start);
  // The clock stands still: the entries stay before their delay, so every
  // frame checks them all and none is saved.
  const auto now = start + std::chrono::seconds(1);
  for (auto _ : state) {
    qv::AutosaveWindowRequest r = qv::autosave_edited_snapshots(context, {now, false});
    benchmark::DoNotOptimize(r);
  }
  state.counters["entries"] = static_cast<double>(context.state.get_or_create<qv::EditedSnapshots>().entries.size());
}
BENCHMARK(BM_AutosaveFrame)->Unit(benchmark::kMicrosecond);

// A snapshot built on a thread of its own, as scans and loads build them.
// Its memory (and the model's garbage) then belongs to that thread's
// allocator arena; built on the calling thread instead, the first larger
// allocation after it would merge millions of freed small blocks and
// charge that (about 40 ms) to whatever call comes next.
qv::SnapshotHandle snapshot_built_on_worker(size_t nodes, uint32_t seed) {
  std::optional<qv::SnapshotHandle> out;
  std::thread([&] { out = saved_model_snapshot(nodes, seed); }).join();
  return std::move(*out);
}

// start_folder_scan replacing one open snapshot of 10,000,000 nodes: the
// call itself (the scan runs on its worker; the old snapshot is released
// on another).
void BM_StarterReplacingLoaded(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qv-bench-starter";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "a") << "a";
  for (auto _ : state) {
    state.PauseTiming();
    auto owned = std::make_unique<qv::RenderContext>();
    qv::RenderContext& context = *owned;
    context.state.get_or_create<qv::TaskManager>();
    context.session.snapshots.emplace();
    context.session.snapshots->insert(
        {0, snapshot_built_on_worker(static_cast<size_t>(state.range(0)), 1), "/old.fssz"});
    context.session.snapshots->active = 0;
    state.ResumeTiming();
    qv::start_folder_scan(context, folder.string(), false);
    state.PauseTiming();
    context.session.stop_scan();
    context.state.get_or_create<qv::JobQueue>().join_workers();
    owned.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StarterReplacingLoaded)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
