// The classification jobs on model snapshots of 1,000,000 and 10,000,000
// nodes, beside a reader whose 100 ms timed read locks must all succeed:
//   - the metadata pass, full and after 1,000 changed files, against the
//     single-hold pass over the same snapshot (counters: the longest read
//     hold and what it did, the longest write hold, the most flags one write
//     hold applied, the most node steps and folder totals one batch worked,
//     failed timed reads);
//   - start_metadata_classification with nothing to do over three open
//     snapshots (it runs every frame with automatic calculation on), the
//     three entries sharing one snapshot;
//   - content identification over a folder given in
//     QUORVAN_BENCH_IDENTIFY_DIR (a `make-tree --content sized` tree),
//     warm, with the bytes read as a share of all file bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "app_fs/classification_work/content_identification.hpp"
#include "app_fs/classification_work/metadata_classification_job.hpp"
#include "app_fs/classification_work/metadata_classification_pass.hpp"
#include "app_fs/render_context.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fssnap/scanner.hpp"
#include "model_snapshot.hpp"

namespace {

using namespace std::chrono_literals;

// Tells a job's task nothing.
class SilentTask final : public qv::ClassificationTaskReport {
 public:
  void add_to_total(int64_t) override {}
  void set_total(uint64_t) override {}
  void set_done(uint64_t) override {}
  void set_status(std::optional<std::string_view>) override {}
  void log(std::string, bool) override {}
  void finish(qv::TaskOutcome) override {}
};

qv::SnapshotHandle make_handle(size_t nodes) {
  qv::SnapshotHandle h = qv::SnapshotHandle::make("/home/user");
  auto w = h.write();
  qv::bench::add_model_nodes(**w, qv::bench::make_tree_model(nodes));
  (*w)->classification().set_rules(qv::ClassificationRules::built_in());
  return h;
}

qv::SnapshotHandle& handle_of(size_t nodes) {
  static std::map<size_t, qv::SnapshotHandle> cache;
  auto& slot = cache[nodes];
  if (!slot) slot = make_handle(nodes);
  return slot;
}

// Takes 100 ms timed read locks until stopped, 1 ms apart; each is let go
// before the pause (a reader that held its lock through the pause as well
// would leave a writer only the instants between two of its holds).
class TimedReader {
 public:
  explicit TimedReader(qv::SnapshotHandle h)
      : thread_([this, h] {
          while (!stop_.load()) {
            {
              auto guard = h.try_read_for(100ms);
              if (!guard || !*guard) failed_.fetch_add(1);
            }
            ++reads_;
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~TimedReader() {
    stop_ = true;
    thread_.join();
  }
  uint64_t failed() const { return failed_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> failed_{0};
  std::atomic<uint64_t> reads_{0};
  std::thread thread_;
};

void run_metadata_pass(const qv::SnapshotHandle& h, const std::shared_ptr<qv::MetadataPassHolds>& holds) {
  auto [sender, receiver] = qv::make_unbounded_channel<qv::PassReport>();
  qv::MetadataPassInput input;
  input.reports = std::move(sender);
  {
    auto r = h.read();
    input.items.push_back({h, (*r)->node_count(), (*r)->root_path()});
  }
  input.control = std::make_shared<qv::TaskControl>();
  input.task = std::make_shared<SilentTask>();
  input.holds = holds;
  qv::metadata_classification_pass(std::move(input));
}

// A file change of `changes` random files (content changes, node level).
void change_files(const qv::SnapshotHandle& h, size_t changes) {
  auto w = h.write();
  qv::Snapshot& s = **w;
  std::vector<qv::NodeId> files;
  for (qv::NodeId id = 1; id < s.node_count(); ++id)
    if (!(s.flags(id) & qv::flag::FOLDER)) files.push_back(id);
  std::mt19937_64 rng(7);
  std::shuffle(files.begin(), files.end(), rng);
  files.resize(std::min(changes, files.size()));
  for (qv::NodeId id : files) s.forget_classification_observation(id);
}

// Makes the next pass full (no index), or incremental over `changes` files.
void prepare(const qv::SnapshotHandle& h, size_t changes) {
  if (changes == 0) {
    (*h.write())->classification().clear();
    return;
  }
  if (!(*h.read())->classification_index_is_current()) run_metadata_pass(h, nullptr);
  change_files(h, changes);
}

// range(0): nodes; range(1): changed files (0: full pass).
void BM_MetadataPass(benchmark::State& state) {
  qv::SnapshotHandle& h = handle_of(static_cast<size_t>(state.range(0)));
  const size_t changes = static_cast<size_t>(state.range(1));
  auto holds = std::make_shared<qv::MetadataPassHolds>();
  uint64_t failed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(h, changes);
    TimedReader reader(h);
    state.ResumeTiming();
    run_metadata_pass(h, holds);
    state.PauseTiming();
    failed += reader.failed();
    state.ResumeTiming();
  }
  state.counters["read_hold_ms"] = std::chrono::duration<double, std::milli>(holds->longest_read).count();
  state.counters["write_hold_ms"] = std::chrono::duration<double, std::milli>(holds->longest_write).count();
  state.counters["largest_chunk"] = static_cast<double>(holds->largest_chunk);
  state.counters["largest_batch"] = static_cast<double>(holds->largest_batch);
  state.counters["failed_reads"] = static_cast<double>(failed);
  // What the longest read hold did.
  const qv::ReadHoldWork& work = holds->longest_read_work;
  state.counters["longest_began"] = work.began ? 1 : 0;
  state.counters["longest_plan_steps"] = static_cast<double>(work.plan_steps);
  state.counters["longest_node_steps"] = static_cast<double>(work.node_steps);
  state.counters["longest_totals"] = static_cast<double>(work.totals);
  state.counters["longest_commit_ms"] =
      work.committed ? std::chrono::duration<double, std::milli>(work.commit).count() : -1;
  state.counters["longest_faults"] = static_cast<double>(work.minor_faults);
  state.counters["longest_cpu_ms"] = std::chrono::duration<double, std::milli>(work.cpu).count();
}

// The same work in one hold, for comparison.
void BM_SingleHoldPass(benchmark::State& state) {
  qv::SnapshotHandle& h = handle_of(static_cast<size_t>(state.range(0)));
  const size_t changes = static_cast<size_t>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    prepare(h, changes);
    auto w = h.write();
    state.ResumeTiming();
    qv::ClassificationPassSummary summary = qv::run_classification_pass(**w);
    benchmark::DoNotOptimize(summary.evaluated);
  }
}

#define PASS_ARGS                                                                                             \
  ->Args({1'000'000, 0})->Args({1'000'000, 1'000})->Args({10'000'000, 0})->Args({10'000'000, 1'000})         \
      ->ArgNames({"nodes", "changes"})                                                                       \
      ->Unit(benchmark::kMillisecond)                                                                        \
      ->Iterations(3)
BENCHMARK(BM_MetadataPass) PASS_ARGS;
BENCHMARK(BM_SingleHoldPass) PASS_ARGS;

// Three open, up-to-date snapshots of range(0) nodes each. The start's
// work per snapshot (a read try-lock, two flags and the index's currency)
// does not depend on which snapshot it looks at, so the three entries share
// one built snapshot: building two more of 10,000,000 nodes took longer
// than the rest of the benchmark.
void BM_StartWithNothingToDo(benchmark::State& state) {
  const size_t nodes = static_cast<size_t>(state.range(0));
  qv::RenderContext context;
  context.session.snapshots.emplace();
  qv::SnapshotHandle h = handle_of(nodes);
  // Brought up to date in one hold: the quickest set-up.
  if (!(*h.read())->classification_index_is_current()) qv::run_classification_pass(**h.write());
  for (int entry = 0; entry < 3; ++entry)
    context.session.snapshots->insert({*context.session.snapshots->take_source(), h});
  const auto now = std::chrono::steady_clock::now();
  for (auto _ : state) qv::start_metadata_classification(context, now);
  if (context.state.get<qv::MetadataClassificationState>()) state.SkipWithError("a run was started");
}
BENCHMARK(BM_StartWithNothingToDo)->Arg(1'000'000)->Arg(10'000'000)->ArgName("nodes")->Unit(benchmark::kMicrosecond);

// Identification of every file of the folder, warm (one untimed run first).
void BM_Identification(benchmark::State& state) {
  const char* dir = std::getenv("QUORVAN_BENCH_IDENTIFY_DIR");
  if (!dir) {
    state.SkipWithError("QUORVAN_BENCH_IDENTIFY_DIR is not set");
    return;
  }
  qv::SnapshotHandle h = qv::SnapshotHandle::make(dir);
  if (qv::Status scanned = qv::scan_path(dir, h, nullptr, nullptr); !scanned) {
    state.SkipWithError(scanned.error().display().c_str());
    return;
  }
  uint64_t total_bytes = 0;
  std::vector<qv::NodeId> nodes;
  uint64_t epoch = 0;
  {
    auto r = h.read();
    nodes = qv::identification_nodes(**r);
    for (qv::NodeId id : nodes) total_bytes += (*r)->node(id).size;
    epoch = (*r)->epoch();
  }
  auto counts = std::make_shared<qv::IdentificationCounts>();
  auto run = [&] {
    qv::IdentificationInput input;
    input.items.push_back({h, nodes, epoch});
    input.finished = qv::make_unbounded_channel<std::monostate>().first;
    input.changed = std::make_shared<qv::ChangedSnapshots>();
    input.control = std::make_shared<qv::TaskControl>();
    input.task = std::make_shared<SilentTask>();
    input.gate = std::make_shared<qv::FilesystemGate>();
    input.failure = std::make_shared<qv::IdentificationFailure>();
    input.counts = counts;
    qv::identify_contents_job(std::move(input));
  };
  run();  // warms the page cache
  for (auto _ : state) {
    state.PauseTiming();
    counts = std::make_shared<qv::IdentificationCounts>();
    (*h.write())->classification_observations().clear();
    state.ResumeTiming();
    run();
  }
  state.counters["files"] = static_cast<double>(nodes.size());
  state.counters["files_read"] = static_cast<double>(counts->files_read.load());
  state.counters["bytes_read_share"] =
      total_bytes ? static_cast<double>(counts->bytes_read.load()) / static_cast<double>(total_bytes) : 0;
}
BENCHMARK(BM_Identification)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
