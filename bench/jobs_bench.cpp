// The job system's costs on the interface thread and on workers:
//   BM_ConcurrentTaskLog      1 or 8 threads × 250,000 task log calls: ns per call
//                             (each thread's time / its calls) and the log's
//                             size afterwards (text + 80 per line, and RSS).
//   BM_ProgressCallbacks      for_each_callback over 100 running tasks, each
//                             with an attached snapshot (the tasks panel's
//                             per-frame call).
//   BM_ReplaceLoadCompletion  the interface thread's part of a load that
//                             replaces a loaded snapshot of N nodes with a
//                             new one of N nodes (the completion).
//   BM_ContentCarryOver       carry-over after rescanning a real tree with
//                             evidence on a fifth of its files; set
//                             QUORVAN_BENCH_TREE to a folder made by
//                             make-tree (skipped without it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app_fs/jobs/content_carry_over.hpp"
#include "app_fs/jobs/job_queue.hpp"
#include "app_fs/jobs/snapshot_load.hpp"
#include "app_fs/render_context.hpp"
#include "app_fs/tasks/task_manager.hpp"
#include "fssnap/native_source.hpp"
#include "fssnap/scanner.hpp"
#include "fsutils/task_log.hpp"
#include "model_snapshot.hpp"

namespace {

double resident_mib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096.0 / (1 << 20);
}

void BM_ConcurrentTaskLog(benchmark::State& state) {
  const int kThreads = static_cast<int>(state.range(0));
  constexpr int kCalls = 250'000;
  const std::string message = "/home/user/projects/some/folder/file.txt: Permission denied";
  for (auto _ : state) {
    qv::TaskManager tasks;
    std::vector<qv::TaskHandle> handles;
    for (int i = 0; i < kThreads; ++i) handles.push_back(tasks.start_task("task-scan", "bench"));
    double before = resident_mib();
    std::vector<double> thread_ns(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([&, i] {
        auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < kCalls; ++n) tasks.log(handles[i].id(), message, std::nullopt, n % 16 == 0);
        thread_ns[i] = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
      });
    for (auto& t : threads) t.join();
    double sum = 0;
    for (double ns : thread_ns) sum += ns;
    state.counters["ns_per_call"] = sum / (double(kThreads) * kCalls);
    uint64_t bytes = 0;
    {
      auto lock = tasks.lock();
      for (const qv::TaskRecord& t : lock.tasks())
        for (const qv::TaskLogEntry& e : t.log) bytes += e.text.size() + qv::TaskManager::kLineOverhead;
    }
    state.counters["log_MiB"] = double(bytes) / (1 << 20);
    state.counters["rss_growth_MiB"] = resident_mib() - before;
  }
}
// One thread gives the cost of a call without contention.
BENCHMARK(BM_ConcurrentTaskLog)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProgressCallbacks(benchmark::State& state) {
  qv::TaskManager tasks;
  std::vector<qv::SnapshotHandle> snapshots;
  for (int i = 0; i < 100; ++i) {
    snapshots.push_back(qv::SnapshotHandle::make("/bench"));
    qv::TaskHandle task = tasks.start_task("task-scan", "bench");
    task.attach_snapshot(snapshots.back());
  }
  for (auto _ : state) tasks.for_each_callback();
}
BENCHMARK(BM_ProgressCallbacks)->Unit(benchmark::kMicrosecond);

std::unique_ptr<qv::Snapshot> model_snapshot(const std::vector<qv::bench::ModelEntry>& model) {
  auto s = std::make_unique<qv::Snapshot>("/bench");
  qv::bench::add_model_nodes(*s, model);
  return s;
}

void BM_ReplaceLoadCompletion(benchmark::State& state) {
  auto model = qv::bench::make_tree_model(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    // On the heap and destroyed untimed: the window keeps the new snapshot.
    auto owned = std::make_unique<qv::RenderContext>();
    qv::RenderContext& context = *owned;
    qv::TaskManager& tasks = context.state.get_or_create<qv::TaskManager>();
    // One loaded snapshot, then a replacing load of another as large.
    context.session.snapshots.emplace();
    context.session.snapshots->insert({0, qv::SnapshotHandle(model_snapshot(model)), "/old.fssz"});
    context.session.snapshots->active = 0;
    context.session.snapshots->next_source = 1;
    auto progress = std::make_shared<qv::LoadProgress>(100);
    context.current_task = qv::CurrentTask{"/new.fssz", progress, false, false};
    qv::TaskHandle task = tasks.start_task("task-load", "/new.fssz");
    qv::WorkerResult<qv::SnapshotLoadResult> result(std::in_place_index<0>, model_snapshot(model));
    state.ResumeTiming();
    qv::finish_snapshot_load(context, true, qv::LoadCompletion{progress, task}, std::move(result));
    state.PauseTiming();
    context.state.get_or_create<qv::JobQueue>().join_workers();  // the old snapshot goes on its own thread
    owned.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReplaceLoadCompletion)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ContentCarryOver(benchmark::State& state) {
  const char* root = std::getenv("QUORVAN_BENCH_TREE");
  if (!root) {
    state.SkipWithError("set QUORVAN_BENCH_TREE to a make-tree folder");
    return;
  }
  auto quiet = std::make_shared<const qv::TaskLogSink>([](uint8_t, auto, std::string) {});
  qv::TaskLogSinkScope scope(quiet);
  qv::SnapshotHandle previous = qv::SnapshotHandle::make(root);
  if (!qv::scan_path(root, previous, nullptr, nullptr)) {
    state.SkipWithError("scan failed");
    return;
  }
  size_t with_evidence = 0;
  {
    auto w = previous.write();
    qv::Snapshot& s = **w;
    size_t file_index = 0;
    for (qv::NodeId id = 1; id < s.node_count(); ++id) {
      if (s.flags(id) & qv::flag::FOLDER) continue;
      if (file_index++ % 5 != 0) continue;
      auto source = qv::stat_native_source(s.full_path(id));
      if (!source) continue;
      qv::ContentObservation o;
      o.stamp = source->stamp;
      o.source_identity = qv::content_source_identity(*source);
      s.set_content_observation(id, o);
      ++with_evidence;
    }
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  for (auto _ : state) {
    state.PauseTiming();
    qv::SnapshotHandle fresh = qv::SnapshotHandle::make(root);
    (void)qv::scan_path(root, fresh, nullptr, nullptr);
    size_t nodes = (*fresh.read())->node_count();
    double before = resident_mib();
    state.ResumeTiming();
    qv::carry_over_content_evidence(previous, fresh, cancel);
    state.PauseTiming();
    state.counters["nodes"] = double(nodes);
    state.counters["observations"] = double(with_evidence);
    state.counters["carried"] = double((*fresh.read())->content_observation_count());
    state.counters["rss_growth_MiB"] = resident_mib() - before;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ContentCarryOver)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
