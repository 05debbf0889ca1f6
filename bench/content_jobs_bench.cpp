// Content jobs as the window runs them, beside what users would run.
//
// On a tree on disk (QUORVAN_BENCH_CONTENT_DIR, made with
//   ../shared/bench/make-tree --files 50000 --content sized --dup-ratio 0.1 DIR),
// warm (the first run fills the page cache):
//   BM_HashJob       a kind-2 content job started as the hashing command
//                    starts it, its end taken over by the job pump
//   BM_QvtoolHash    qvtool hash DIR --mode 2 (the same pass, as a program)
//   BM_B3sum         find DIR -type f -print0 | xargs -0 -P<cores> -n 500
//                    b3sum --num-threads 1
// On QUORVAN_BENCH_ZIP_DIR (made there when missing: A.zip, 10,000 deflated
// members of 100,000 bytes each):
//   BM_ZipMembers    qvtool hash --archives --mode 2 (every member read
//                    through the archive reader)
//   BM_ZipBsdtar     bsdtar -xOf A.zip | b3sum --num-threads 1
// In memory, on a model snapshot of N nodes:
//   (duplicates_frames_bench.cpp: the duplicates view's frames)
//   BM_StartFind/N       start_content_duplicates mode 0 on the interface
//                        thread (plan, scope, registration, card), with
//                        scope_bytes_per_node
//   BM_NodeStates/N      bytes of a job's node states per planned file
//   BM_StartHash/N       mode 2 with 10,000 targets
//   BM_ContentStatus60/N content_coverage_tooltip for 60 rows (files with
//                        evidence, their folders, a job's node states)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_fs/content_work/content_job_registry.hpp"
#include "app_fs/content_work/content_starters.hpp"
#include "app_fs/content_work/content_work.hpp"
#include "app_fs/render_ctx/content_status.hpp"
#include "fssnap/analysis/content_duplicate_scope.hpp"
#include "fssnap/content/content_job_state.hpp"
#include "fssnap/scanner.hpp"
#include "model_snapshot.hpp"
#include "qvtest/job_pump.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr uint64_t kFrames = 1'000'000'000;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The folder of this program, where qvtool is built too.
std::string bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path().string(); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

void run_command(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError(("failed: " + command).c_str());
}

void BM_HashJob(benchmark::State& state) {
  const std::string dir = env("QUORVAN_BENCH_CONTENT_DIR");
  if (dir.empty()) return state.SkipWithError("QUORVAN_BENCH_CONTENT_DIR is not set");
  for (auto _ : state) {
    state.PauseTiming();
    qv::SnapshotHandle snapshot = qv::SnapshotHandle::make(dir);
    if (!qv::scan_path(dir, snapshot, nullptr, nullptr)) return state.SkipWithError("scan failed");
    qv::RenderContext context;
    qv::testing::JobPump pump{context};
    std::vector<qv::ContentWorkRequest> requests(1);
    requests[0].target.snapshot = snapshot;
    state.ResumeTiming();
    qv::start_content_work(context, std::move(requests), qv::content_job_kind::hash, nullptr, {});
    if (!pump.run_until_idle(kFrames)) return state.SkipWithError("the job did not end");
  }
}

void BM_QvtoolHash(benchmark::State& state) {
  const std::string dir = env("QUORVAN_BENCH_CONTENT_DIR");
  if (dir.empty()) return state.SkipWithError("QUORVAN_BENCH_CONTENT_DIR is not set");
  run_command(state, quoted(bin_dir() + "/qvtool") + " hash " + quoted(dir) + " --mode 2 >/dev/null");
}

void BM_B3sum(benchmark::State& state) {
  const std::string dir = env("QUORVAN_BENCH_CONTENT_DIR");
  if (dir.empty()) return state.SkipWithError("QUORVAN_BENCH_CONTENT_DIR is not set");
  run_command(state, "find " + quoted(dir) + " -type f -print0 | xargs -0 -P" +
                         std::to_string(std::thread::hardware_concurrency()) +
                         " -n 500 b3sum --num-threads 1 >/dev/null");
}

// The zip fixture's folder, made on first use; empty when not configured.
std::string zip_dir(benchmark::State& state) {
  const std::string dir = env("QUORVAN_BENCH_ZIP_DIR");
  if (dir.empty()) {
    state.SkipWithError("QUORVAN_BENCH_ZIP_DIR is not set");
    return {};
  }
  if (!fs::exists(dir + "/A.zip")) {
    fs::create_directories(dir);
    const std::string make =
        "python3 -c 'import random, sys, zipfile\n"
        "r = random.Random(7)\n"
        "words = [bytes(r.choice(b\"abcdefghijklmnopqrstuvwxyz\") for _ in range(r.randint(2, 9))) for _ in range(5000)]\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
        "    for i in range(10000):\n"
        "        data = b\" \".join(r.choice(words) for _ in range(20000))[:100000]\n"
        "        z.writestr(\"m/%05d.txt\" % i, data)\n' " +
        quoted(dir + "/A.zip");
    if (std::system(make.c_str()) != 0) {
      state.SkipWithError("could not write the zip");
      return {};
    }
  }
  return dir;
}

void BM_ZipMembers(benchmark::State& state) {
  const std::string dir = zip_dir(state);
  if (dir.empty()) return;
  run_command(state, quoted(bin_dir() + "/qvtool") + " hash " + quoted(dir) + " --mode 2 --archives >/dev/null");
}

void BM_ZipBsdtar(benchmark::State& state) {
  const std::string dir = zip_dir(state);
  if (dir.empty()) return;
  run_command(state, "bsdtar -xOf " + quoted(dir + "/A.zip") + " | b3sum --num-threads 1 >/dev/null");
}

// A context holding one model snapshot of `nodes` nodes in slot 0.
struct ModelContext {
  qv::SnapshotHandle snapshot = qv::SnapshotHandle::make("/nonexistent/bench-root");
  std::vector<qv::NodeId> ids;
  qv::RenderContext context;

  explicit ModelContext(size_t nodes) {
    {
      auto w = snapshot.write();
      ids = qv::bench::add_model_nodes(**w, qv::bench::make_tree_model(nodes));
      (*w)->rebuild_derived_state();
    }
    context.session.snapshots.emplace();
    context.session.snapshots->entries.emplace_back(0, snapshot, "/nonexistent/bench-root", true);
    context.session.snapshots->next_source = 1;
    context.session.snapshots->active = 0;
  }
  // Cancels the jobs started and waits for their ends (not timed).
  void settle() {
    qv::testing::JobPump pump{context};
    for (const qv::ContentJob& job : context.content_jobs) job.control->cancel();
    pump.run_until_idle(kFrames);
    context.content_jobs.clear();
    context.state.get_or_create<qv::ContentJobRegistry>().jobs.clear();
    context.state.get_or_create<qv::ContentJobRegistry>().watches.clear();
  }
};

void BM_StartFind(benchmark::State& state) {
  ModelContext m(static_cast<size_t>(state.range(0)));
  double scope_bytes = 0;
  for (auto _ : state) {
    if (!qv::start_content_duplicates(m.context, qv::content_mode_find, std::nullopt))
      return state.SkipWithError("nothing started");
    state.PauseTiming();
    scope_bytes = static_cast<double>(m.context.content_scope->memory_bytes()) / static_cast<double>(state.range(0));
    m.settle();
    state.ResumeTiming();
  }
  state.counters["scope_bytes_per_node"] = scope_bytes;
}

// A job's node states as a find job plans them: every file of a model
// snapshot of N nodes; bytes held per planned file.
void BM_NodeStates(benchmark::State& state) {
  ModelContext m(static_cast<size_t>(state.range(0)));
  std::vector<qv::NodeId> files;
  {
    auto r = m.snapshot.read();
    for (qv::NodeId id : m.ids)
      if (!qv::is_folder((*r)->node(id).flags)) files.push_back(id);
  }
  double bytes = 0;
  for (auto _ : state) {
    qv::ContentJobState job;
    for (qv::NodeId id : files) job.node_states.set({id, 0}, qv::ContentNodeState::queued);
    bytes = static_cast<double>(job.node_states.memory_bytes()) / static_cast<double>(files.size());
  }
  state.counters["bytes_per_planned"] = bytes;
  state.counters["planned"] = static_cast<double>(files.size());
}

void BM_StartHash(benchmark::State& state) {
  ModelContext m(static_cast<size_t>(state.range(0)));
  std::vector<qv::NodeKey> targets;
  const size_t step = m.ids.size() / 10'000;
  for (size_t i = 1; i < m.ids.size() && targets.size() < 10'000; i += step) targets.push_back({m.ids[i], 0});
  for (auto _ : state) {
    if (!qv::start_content_duplicates(m.context, qv::content_mode_hash, targets))
      return state.SkipWithError("nothing started");
    state.PauseTiming();
    m.settle();
    state.ResumeTiming();
  }
  state.counters["targets"] = static_cast<double>(targets.size());
}

void BM_ContentStatus60(benchmark::State& state) {
  ModelContext m(static_cast<size_t>(state.range(0)));
  auto r = m.snapshot.read();
  const qv::Snapshot& s = **r;
  // Rows as a view shows them: a run of consecutive ids, folders and files.
  std::vector<qv::NodeId> rows;
  for (size_t i = m.ids.size() / 2; rows.size() < 60; ++i) rows.push_back(m.ids[i]);
  auto job = std::make_shared<qv::ContentJobState>();
  job->target_epochs[0] = s.epoch();
  qv::ContentObservation seen;
  seen.observed_at = qv::ContentTime{1'700'000'000, 0};
  for (size_t i = 0; i < m.ids.size(); i += 7) {
    const qv::NodeId id = m.ids[i];
    if (qv::is_folder(s.node(id).flags)) continue;
    s.set_content_observation(id, seen);
    job->node_states.set({id, 0}, qv::ContentNodeState::stored);
  }
  for (qv::NodeId id : rows) job->node_states.set({id, 0}, qv::ContentNodeState::sampled);
  std::vector<qv::ContentJob> jobs{{std::make_shared<qv::TaskControl>(), job}};
  const qv::ContentStatusInputs inputs{jobs, nullptr, 1'700'000'100};
  for (qv::NodeId id : rows) benchmark::DoNotOptimize(qv::content_coverage_tooltip(inputs, id, 0, s));  // coverage cache
  for (auto _ : state)
    for (qv::NodeId id : rows) benchmark::DoNotOptimize(qv::content_coverage_tooltip(inputs, id, 0, s));
}

}  // namespace

BENCHMARK(BM_HashJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_QvtoolHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_B3sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipMembers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ZipBsdtar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StartFind)->Arg(10'000'000)->ArgName("nodes")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StartHash)->Arg(10'000'000)->ArgName("nodes")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NodeStates)->Arg(10'000'000)->ArgName("nodes")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ContentStatus60)->Arg(10'000'000)->ArgName("nodes")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
