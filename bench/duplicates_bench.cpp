// Duplicate finder figures.
//
// BM_NameAndSize5M: the name-and-size strategy over an in-memory snapshot
// of 5,000,000 nodes (tree_model.hpp: about 30% of names repeat), its name
// index built beforehand as the application keeps it.
//
// BM_CancelSearch10M/D: closing the window during a search: the finder
// (name and size) runs over 10,000,000 nodes on its own thread, its cancel
// flag is set D ms after its start, and the time until the thread has
// ended is measured (cancel_ms: the longest of the iterations; the window
// joins this thread at close and must be gone within 1 s).
//
// With QV_DUPES_TREE set to a folder made by
//   make-tree DIR --files 50000 --content sized --dup-ratio 0.2
// (under /tmp), also:
//   BM_ContentEndToEnd: what a user waits for: scan the folder, hash what
//     can have a partner (a duplicate-finding content pass), run the finder
//     by content; counters give scan_ms, pass_ms and finder_ms of the last
//     iteration.
//   BM_ContentFinder: the finder alone over the hashed snapshot.
//   BM_JdupesBaseline: `jdupes -r -q DIR` on the same folder, for the
//     side-by-side wall time (skipped when jdupes is not installed).
// Run with --benchmark_repetitions=5 to get medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "fssnap/analysis/duplicate_finder.hpp"
#include "fssnap/content/content_pass.hpp"
#include "fssnap/scanner.hpp"
#include "fsutils/task_log.hpp"
#include "model_snapshot.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Task-log lines (scan timings, the finder's rebuild line) are not wanted here.
qv::TaskLogSinkPtr quiet_sink() {
  return std::make_shared<const qv::TaskLogSink>([](uint8_t, std::optional<std::string_view>, std::string) {});
}

qv::DuplicateResult run_finder(const qv::SnapshotHandle& handle, qv::DuplicateStrategy strategy) {
  qv::DuplicateRequest request;
  request.sources.push_back({0, handle});
  request.key.strategy = static_cast<uint8_t>(strategy);
  request.key.show_hidden = 1;
  request.key.include_collapsed = 1;
  {
    auto guard = handle.read();
    request.key.stamps.push_back({(*guard)->epoch(), (*guard)->mutation_count(), 0, (*guard)->content_revision()});
  }
  auto [sender, receiver] = qv::make_bounded_channel<qv::DuplicateResult>(1);
  request.result_sender = std::move(sender);
  qv::find_duplicates(std::move(request));
  auto got = receiver.try_recv();
  return got ? std::move(*got) : qv::DuplicateResult{};
}

void report(benchmark::State& state, const qv::DuplicateResult& result) {
  if (!result) {
    state.SkipWithError("the finder gave no result");
    return;
  }
  state.counters["groups"] = static_cast<double>(result->groups.groups->size());
  state.counters["wasted_MB"] = static_cast<double>(result->groups.total_wasted) / 1e6;
}

// A model snapshot of `nodes` nodes with its name index built.
qv::SnapshotHandle model_snapshot(size_t nodes) {
  auto model = qv::bench::make_tree_model(nodes);
  auto s = std::make_unique<qv::Snapshot>("/bench");
  qv::bench::add_model_nodes(*s, model);
  (void)s->name_nodes();
  return qv::SnapshotHandle(std::move(s));
}

const qv::SnapshotHandle& five_million() {
  static const qv::SnapshotHandle handle = model_snapshot(5'000'000);
  return handle;
}

void BM_NameAndSize5M(benchmark::State& state) {
  const qv::SnapshotHandle& handle = five_million();
  qv::TaskLogSinkScope quiet(quiet_sink());
  qv::DuplicateResult result;
  for (auto _ : state) result = run_finder(handle, qv::DuplicateStrategy::NameAndSize);
  report(state, result);
  if (result) {
    size_t members = 0;
    for (const qv::DuplicateGroup& g : *result->groups.groups) members += g.members->size();
    state.counters["members"] = static_cast<double>(members);
  }
}

const qv::SnapshotHandle& ten_million() {
  static const qv::SnapshotHandle handle = model_snapshot(10'000'000);
  return handle;
}

void BM_CancelSearch10M(benchmark::State& state) {
  const qv::SnapshotHandle& handle = ten_million();
  qv::TaskLogSinkScope quiet(quiet_sink());
  double longest = 0;
  bool answered = false;
  for (auto _ : state) {
    qv::DuplicateRequest request;
    request.sources.push_back({0, handle});
    request.key.strategy = static_cast<uint8_t>(qv::DuplicateStrategy::NameAndSize);
    request.key.show_hidden = 1;
    request.key.include_collapsed = 1;
    {
      auto guard = handle.read();
      request.key.stamps.push_back({(*guard)->epoch(), (*guard)->mutation_count(), 0, (*guard)->content_revision()});
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    request.cancel = cancel;
    auto [sender, receiver] = qv::make_bounded_channel<qv::DuplicateResult>(1);
    request.result_sender = std::move(sender);
    std::atomic<bool> ended{false};
    std::thread search([&ended, request = std::move(request)]() mutable {
      qv::find_duplicates(std::move(request));
      ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    const auto t0 = Clock::now();
    cancel->store(true);
    search.join();
    longest = std::max(longest, ms_since(t0));
    auto got = receiver.try_recv();
    answered = answered || (got && *got);  // finished before the flag: not a cancel
  }
  state.counters["cancel_ms"] = longest;
  state.counters["finished_first"] = answered ? 1 : 0;
}

const char* tree() { return std::getenv("QV_DUPES_TREE"); }

qv::SnapshotHandle scan(const std::string& dir) {
  qv::SnapshotHandle handle = qv::SnapshotHandle::make(dir);
  if (qv::Status s = qv::scan_path(dir, handle, nullptr, nullptr); !s) return {};
  return handle;
}

void hash(const qv::SnapshotHandle& handle) {
  qv::ContentTarget target;
  target.snapshot = handle;
  qv::run_content_pass({std::move(target)}, qv::content_mode::duplicates);
}

void BM_ContentEndToEnd(benchmark::State& state) {
  if (!tree()) return state.SkipWithError("QV_DUPES_TREE is not set");
  qv::TaskLogSinkScope quiet(quiet_sink());
  qv::DuplicateResult result;
  double scan_ms = 0, pass_ms = 0, finder_ms = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    qv::SnapshotHandle handle = scan(tree());
    if (!handle) return state.SkipWithError("the scan failed");
    scan_ms = ms_since(t0);
    t0 = Clock::now();
    hash(handle);
    pass_ms = ms_since(t0);
    t0 = Clock::now();
    result = run_finder(handle, qv::DuplicateStrategy::Content);
    finder_ms = ms_since(t0);
  }
  report(state, result);
  state.counters["scan_ms"] = scan_ms;
  state.counters["pass_ms"] = pass_ms;
  state.counters["finder_ms"] = finder_ms;
}

void BM_ContentFinder(benchmark::State& state) {
  if (!tree()) return state.SkipWithError("QV_DUPES_TREE is not set");
  qv::TaskLogSinkScope quiet(quiet_sink());
  static const qv::SnapshotHandle handle = [] {
    qv::SnapshotHandle h = scan(tree());
    if (h) hash(h);
    return h;
  }();
  if (!handle) return state.SkipWithError("the scan failed");
  qv::DuplicateResult result;
  for (auto _ : state) result = run_finder(handle, qv::DuplicateStrategy::Content);
  report(state, result);
}

void BM_JdupesBaseline(benchmark::State& state) {
  if (!tree()) return state.SkipWithError("QV_DUPES_TREE is not set");
  if (std::system("command -v jdupes >/dev/null 2>&1") != 0) return state.SkipWithError("jdupes is not installed");
  const std::string command = std::string("jdupes -r -q '") + tree() + "' >/dev/null 2>&1";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("jdupes failed");
}

BENCHMARK(BM_NameAndSize5M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CancelSearch10M)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ContentEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ContentFinder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_JdupesBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
