// File operations: copying many small files on disk into an open snapshot
// (the copy job as the window runs it, refreshes included), grafting a
// large copied subtree into a large snapshot while a reader asks for the
// read lock with the interface's 100 ms limit, and the item commands'
// availability summary over a large selection, computed and cached. Whole-command comparisons
// with cp, mv and the desktop trash are made with qvtool copy, move and
// trash from outside.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "app_fs/file_operations/transfer_job.hpp"
#include "app_fs/node_commands/node_command_targets.hpp"
#include "fssnap/scanner.hpp"
#include "fssnap/snapshot_updates.hpp"
#include "fsutils/copy_entry.hpp"
#include "model_snapshot.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A folder of `files` files of 1-4 KiB in folders of 1000, made once.
const std::string& small_tree(size_t files) {
  static std::string root;
  if (!root.empty()) return root;
  root = (fs::temp_directory_path() / ("qv-bench-copy-" + std::to_string(::getpid()))).string();
  fs::create_directories(root + "/src");
  std::mt19937 rng(7);
  std::string data(4096, 'x');
  for (size_t i = 0; i < files; ++i) {
    if (i % 1000 == 0) fs::create_directories(root + "/src/d" + std::to_string(i / 1000));
    const std::string path = root + "/src/d" + std::to_string(i / 1000) + "/f" + std::to_string(i);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const size_t n = 1024 + rng() % 3072;
    if (::write(fd, data.data(), n) != static_cast<ssize_t>(n)) std::abort();
    ::close(fd);
  }
  fs::create_directories(root + "/dst");
  std::atexit([] { (void)qv::remove_tree(root); });
  return root;
}

void BM_CopySmallFilesIntoOpenSnapshot(benchmark::State& state) {
  const std::string& root = small_tree(static_cast<size_t>(state.range(0)));
  qv::SnapshotHandle snapshot = qv::SnapshotHandle::make(root);
  if (!qv::scan_path(root, snapshot, nullptr, nullptr)) state.SkipWithError("scan failed");
  qv::OpenSnapshots open{{0, snapshot}};
  qv::NodeId src = *(*snapshot.read())->node_for_full_path(root + "/src");
  int round = 0;
  for (auto _ : state) {
    const std::string dest = root + "/dst/r" + std::to_string(round++);
    state.PauseTiming();
    fs::create_directories(dest);
    qv::FileOperationProgress progress(qv::FileOperationKind::Copy, 1);
    state.ResumeTiming();
    qv::run_transfer_job({{root + "/src", root + "/src", qv::NodeKey{src, 0}}}, dest, false, progress, open,
                         [](qv::ProgressUpdate) {});
    state.PauseTiming();
    if (progress.done.load() != 1) state.SkipWithError("copy failed");
    (void)qv::remove_tree(dest);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopySmallFilesIntoOpenSnapshot)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A graft of `records` file records (folders of 100) into a snapshot of
// `nodes` model nodes; the reader's timed reads must all succeed.
void BM_GraftWhileReading(benchmark::State& state) {
  const size_t nodes = static_cast<size_t>(state.range(0));
  const size_t records = static_cast<size_t>(state.range(1));
  const auto model = qv::bench::make_tree_model(nodes);
  std::vector<qv::ExportedNode> set;
  set.reserve(records);
  {
    qv::ExportedNode top;
    top.name = "grafted";
    top.is_folder = true;
    top.flags = qv::flag::FOLDER;
    set.push_back(top);
    uint64_t folder = 0;
    for (size_t i = 1; i < records; ++i) {
      qv::ExportedNode e;
      if (i % 101 == 1) {
        e.name = "d" + std::to_string(i);
        e.is_folder = true;
        e.flags = qv::flag::FOLDER;
        e.parent = 0;
        folder = i;
      } else {
        e.name = "f" + std::to_string(i);
        e.size = 1000;
        e.modified = 1;
        e.parent = folder;
      }
      set.push_back(std::move(e));
    }
  }
  uint64_t failed_reads = 0;
  double longest_wait_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto snapshot = std::make_unique<qv::Snapshot>("/bench");
    qv::bench::add_model_nodes(*snapshot, model);
    qv::SnapshotHandle handle(std::move(snapshot));
    qv::SnapshotUpdateTargets targets;
    targets.emplace(0, qv::SnapshotUpdateTarget{qv::ChangedPath{"/bench", "/bench"}, handle, std::nullopt});
    qv::SnapshotUpdateReport report;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      while (!done.load()) {
        const auto asked = Clock::now();
        auto guard = handle.try_read_for(std::chrono::milliseconds(100));
        if (!guard || !*guard) ++failed_reads;
        longest_wait_ms =
            std::max(longest_wait_ms, std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        guard.reset();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    state.ResumeTiming();
    qv::graft_transferred_nodes(set, qv::ChangedPath{"/bench/grafted", "/bench/grafted"}, targets, report);
    state.PauseTiming();
    done = true;
    reader.join();
    state.ResumeTiming();
  }
  state.counters["failed_reads"] = static_cast<double>(failed_reads);
  state.counters["longest_read_wait_ms"] = longest_wait_ms;
}
BENCHMARK(BM_GraftWhileReading)->Args({10'000'000, 1'000'000})->Unit(benchmark::kMillisecond)->Iterations(1);

// file_command_summary over 1,000 marked nodes of a 10,000,000-node snapshot:
// the first call walks the selection, later calls with nothing changed
// answer from the cache.
void BM_FileCommandSummary(benchmark::State& state) {
  const bool cached = state.range(0) != 0;
  const auto model = qv::bench::make_tree_model(10'000'000);
  qv::Snapshot snapshot("/bench");
  const std::vector<qv::NodeId> ids = qv::bench::add_model_nodes(snapshot, model);
  std::vector<qv::SourceSnapshot> shown{{0, &snapshot}};
  qv::MarkMap marks;
  for (size_t i = 0; marks.size() < 1000 && i < ids.size(); i += ids.size() / 1000) marks[qv::NodeKey{ids[i], 0}] = 1;
  qv::SelectionState selection;
  selection.replace(std::move(marks));
  const qv::NodeKey clicked = selection.marks->marks().begin()->first;
  qv::FileCommandSummaryCache cache;
  uint64_t revision = 0;
  for (auto _ : state) {
    if (!cached) ++revision;  // a new data revision: the summary is computed again
    benchmark::DoNotOptimize(qv::file_command_summary(selection, revision, shown, clicked, cache));
  }
}
BENCHMARK(BM_FileCommandSummary)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
