// Snapshot updates after file operations, on a 1,000,000-node snapshot:
// removing a folder of 100,000 files while a reader keeps asking for the
// read lock (how long views wait), and trashing 10,000 files of one folder
// item by item (each item reuses the folder's child index).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "fssnap/snapshot_updates.hpp"
#include "model_snapshot.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRoot = "/bench";

// The model tree plus one folder "big" holding `files` files in folders of
// a hundred, or directly when `flat`.
qv::SnapshotHandle make_snapshot(const std::vector<qv::bench::ModelEntry>& model, size_t files, bool flat) {
  auto snapshot = std::make_unique<qv::Snapshot>(kRoot);
  qv::Snapshot& s = *snapshot;
  qv::bench::add_model_nodes(s, model);
  const qv::NodeId big = s.add_folder_node(*s.names().intern("big"), 0, 0);
  qv::NodeId cur = big;
  for (size_t i = 0; i < files; ++i) {
    if (!flat && i % 100 == 0) cur = s.add_folder_node(*s.names().intern("d" + std::to_string(i)), big, 0);
    s.add_file_node(*s.names().intern("f" + std::to_string(i)), cur, 1000, 1, 0, false, 1, std::nullopt);
  }
  return qv::SnapshotHandle(std::move(snapshot));
}

qv::SnapshotUpdateTargets targets_for(qv::SnapshotHandle handle) {
  qv::SnapshotUpdateTargets targets;
  targets.emplace(0, qv::SnapshotUpdateTarget{qv::ChangedPath{kRoot, kRoot}, std::move(handle), std::nullopt});
  return targets;
}

void BM_RemoveLargeFolder(benchmark::State& state) {
  const auto model = qv::bench::make_tree_model(1'000'000);
  double longest_wait_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qv::SnapshotUpdateTargets targets = targets_for(make_snapshot(model, 100'000, false));
    qv::SnapshotUpdateReport report;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      while (!done.load()) {
        const auto asked = Clock::now();
        { auto guard = targets.at(0).handle.read(); }
        const double waited = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        longest_wait_ms = std::max(longest_wait_ms, waited);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    state.ResumeTiming();
    qv::remove_path_from_snapshots(targets, qv::ChangedPath{"/bench/big", "/bench/big"}, report);
    state.PauseTiming();
    done = true;
    reader.join();
    state.ResumeTiming();
  }
  state.counters["longest_reader_wait_ms"] = longest_wait_ms;
}
BENCHMARK(BM_RemoveLargeFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TrashFilesOfOneFolder(benchmark::State& state) {
  const auto model = qv::bench::make_tree_model(1'000'000);
  const size_t files = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    qv::SnapshotUpdateTargets targets = targets_for(make_snapshot(model, files, true));
    qv::SnapshotUpdateReport report;
    state.ResumeTiming();
    for (size_t i = 0; i < files; ++i) {
      const std::string path = "/bench/big/f" + std::to_string(i);
      qv::remove_path_from_snapshots(targets, qv::ChangedPath{path, path}, report);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files));
}
BENCHMARK(BM_TrashFilesOfOneFolder)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
