// Content hashing figures.
//
// On a tree on disk (QV_CONTENT_TREE, made with
//   ../shared/bench/make-tree --files 50000 --content sized --dup-ratio 0.1 DIR):
//   BM_FullPass        a digest of every file (content pass mode 2), beside
//   BM_B3sumBaseline   find DIR -type f -print0 | xargs -0 -P<cores> b3sum
//                      on the same files
//   BM_DuplicatePass   duplicate finding (mode 0): bytes_read_ratio is the
//                      share of all file bytes actually read
// On QV_CONTENT_SMALL (100,000 files of 1-4 KiB, made there when the folder
// does not exist yet):
//   BM_SmallFiles      files per second of a full pass; BM_B3sumSmallFiles beside it
// In memory (no disk):
//   BM_PlanDuplicates/N   planning a duplicate-finding pass over N nodes
//   BM_PlanFull/N         planning a full pass
//   BM_CoverageRecount/N  folder coverage recomputed from the root
//   BM_CoverageAfterOneChange/N  after one file deep in the tree was removed
//
// Every pass starts from a fresh scan (not timed), so nothing is reused.
// QV_SPLIT sets the size from which one file is hashed on several threads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fssnap/content/content_pass.hpp"
#include "fssnap/scanner.hpp"
#include "fstree/snapshot_handle.hpp"
#include "tree_model.hpp"

namespace {

using Clock = std::chrono::steady_clock;

qv::TaskLogSinkPtr quiet_sink() {
  static const qv::TaskLogSinkPtr sink =
      std::make_shared<const qv::TaskLogSink>([](uint8_t, std::optional<std::string_view>, std::string) {});
  return sink;
}

qv::SnapshotHandle scanned(const std::string& dir) {
  qv::SnapshotHandle handle = qv::SnapshotHandle::make(dir);
  if (qv::Status s = qv::scan_path(dir, handle, nullptr, nullptr); !s) return {};
  return handle;
}

struct FileTotals {
  uint64_t files = 0;
  uint64_t bytes = 0;
};

FileTotals totals_of(const qv::Snapshot& s) {
  FileTotals t;
  for (const qv::NodeRecord& r : s.nodes())
    if (!(r.flags & (qv::flag::FOLDER | qv::flag::SYMLINK | qv::flag::REMOVED))) {
      ++t.files;
      t.bytes += r.size;
    }
  return t;
}

qv::ContentPassResult pass(const qv::SnapshotHandle& handle, uint8_t mode) {
  qv::ContentTarget target;
  target.snapshot = handle;
  qv::ContentPassOptions options;
  if (const char* split = std::getenv("QV_SPLIT")) options.split_threshold = std::stoull(split);
  return qv::run_content_pass({std::move(target)}, mode, std::move(options));
}

// Times passes over `dir` in `mode`, each on a snapshot freshly scanned
// while the clock is stopped.
void run_passes(benchmark::State& state, const char* dir, uint8_t mode) {
  if (!dir) return state.SkipWithError("the tree's folder is not set");
  qv::TaskLogSinkScope quiet(quiet_sink());
  FileTotals totals;
  qv::ContentPassResult result;
  for (auto _ : state) {
    state.PauseTiming();
    qv::SnapshotHandle handle = scanned(dir);
    if (!handle) return state.SkipWithError("the scan failed");
    totals = totals_of(**handle.read());
    state.ResumeTiming();
    result = pass(handle, mode);
  }
  state.counters["files"] = static_cast<double>(totals.files);
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(totals.files) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
  state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(result.stats.bytes_read) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
  state.counters["full_observations"] = static_cast<double>(result.stats.full_observations);
  state.counters["failed"] = static_cast<double>(result.stats.failed);
  if (mode == qv::content_mode::duplicates)
    state.counters["bytes_read_ratio"] =
        totals.bytes ? static_cast<double>(result.stats.bytes_read) / static_cast<double>(totals.bytes) : 0.0;
}

void run_b3sum(benchmark::State& state, const char* dir) {
  if (!dir) return state.SkipWithError("the tree's folder is not set");
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string command = "find '" + std::string(dir) + "' -type f -print0 | xargs -0 -P" +
                              std::to_string(cores) + " b3sum > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("b3sum failed (is it installed?)");
}

const char* tree() { return std::getenv("QV_CONTENT_TREE"); }

// 100,000 files of 1-4 KiB in folders of 1,000, made on first use.
const char* small_tree() {
  static const std::string dir = [] {
    const char* dir = std::getenv("QV_CONTENT_SMALL");
    if (!dir) return std::string();
    struct stat st;
    if (::stat(dir, &st) == 0) return std::string(dir);
    std::mt19937 rng(1);
    std::vector<char> bytes(4096);
    for (char& c : bytes) c = static_cast<char>(rng());
    ::mkdir(dir, 0755);
    for (size_t i = 0; i < 100'000; ++i) {
      const std::string sub = std::string(dir) + "/d" + std::to_string(i / 1000);
      if (i % 1000 == 0) ::mkdir(sub.c_str(), 0755);
      const std::string path = sub + "/f" + std::to_string(i);
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      bytes[0] = static_cast<char>(i);
      bytes[1] = static_cast<char>(i >> 8);
      bytes[2] = static_cast<char>(i >> 16);
      const size_t n = 1024 + rng() % 3073;
      const bool written = fd >= 0 && ::write(fd, bytes.data(), n) == static_cast<ssize_t>(n);
      if (fd >= 0) ::close(fd);
      if (!written) return std::string();
    }
    return std::string(dir);
  }();
  return dir.empty() ? nullptr : dir.c_str();
}

void BM_FullPass(benchmark::State& state) { run_passes(state, tree(), qv::content_mode::full); }
void BM_B3sumBaseline(benchmark::State& state) { run_b3sum(state, tree()); }
void BM_DuplicatePass(benchmark::State& state) { run_passes(state, tree(), qv::content_mode::duplicates); }
void BM_SmallFiles(benchmark::State& state) { run_passes(state, small_tree(), qv::content_mode::full); }
void BM_B3sumSmallFiles(benchmark::State& state) { run_b3sum(state, small_tree()); }

// Sizes as file systems show them: mostly small, a long tail, and a share
// of popular sizes (empty files, icons, same-sized records).
std::unique_ptr<qv::Snapshot> synthetic(size_t nodes) {
  auto model = qv::bench::make_tree_model(nodes);
  std::mt19937_64 rng(7);
  auto s = std::make_unique<qv::Snapshot>("/bench");
  std::vector<qv::NodeId> ids(model.size());
  for (size_t i = 1; i < model.size(); ++i) {
    const auto& e = model[i];
    uint64_t size = e.size;
    if (!e.folder) {
      const uint64_t r = rng() % 100;
      size = r < 3 ? 0 : r < 40 ? 64 + rng() % 8192 : r < 90 ? rng() % (4u << 20) : rng() % (1ull << 32);
    }
    qv::NameId name = *s->names().intern(e.name);
    ids[i] = e.folder ? s->add_folder_node(name, ids[e.parent], 0)
                      : s->add_file_node(name, ids[e.parent], size, e.modified, 0, false, 1, std::nullopt);
  }
  return s;
}

const qv::SnapshotHandle& synthetic_handle(size_t nodes) {
  static std::map<size_t, qv::SnapshotHandle> built;
  auto it = built.find(nodes);
  if (it == built.end()) it = built.emplace(nodes, qv::SnapshotHandle(synthetic(nodes))).first;
  return it->second;
}

void run_plan(benchmark::State& state, uint8_t mode) {
  const qv::SnapshotHandle& handle = synthetic_handle(static_cast<size_t>(state.range(0)));
  const FileTotals totals = totals_of(**handle.read());
  uint64_t planned = 0, sampled = 0;
  for (auto _ : state) {
    std::vector<qv::ContentTarget> targets(1);
    targets[0].snapshot = handle;
    qv::ContentPipeline p = qv::ContentPipeline::plan(std::move(targets), mode);
    state.PauseTiming();
    planned = p.stats().planned;
    sampled = 0;
    for (const qv::ContentWorkItem& item : p.remaining_items()) sampled += std::min<uint64_t>(item.size, 4096);
    { qv::ContentPipeline dropped = std::move(p); }
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(totals.files);
  state.counters["planned"] = static_cast<double>(planned);
  // What the first stage of duplicate finding reads, of all bytes.
  if (mode == qv::content_mode::duplicates)
    state.counters["sample_bytes_ratio"] = static_cast<double>(sampled) / static_cast<double>(totals.bytes);
}

void BM_PlanDuplicates(benchmark::State& state) { run_plan(state, qv::content_mode::duplicates); }
void BM_PlanFull(benchmark::State& state) { run_plan(state, qv::content_mode::full); }

// A synthetic snapshot with current evidence for every other file.
std::unique_ptr<qv::Snapshot> with_evidence(size_t nodes, std::vector<qv::NodeId>& files) {
  auto s = synthetic(nodes);
  for (qv::NodeId n = 0; n < s->node_count(); ++n)
    if (!(s->flags(n) & qv::flag::FOLDER)) files.push_back(n);
  for (size_t i = 0; i < files.size(); i += 2) s->set_content_observation(files[i], qv::ContentObservation{});
  return s;
}

void BM_CoverageRecount(benchmark::State& state) {
  std::vector<qv::NodeId> files;
  auto s = with_evidence(static_cast<size_t>(state.range(0)), files);
  for (auto _ : state) {
    state.PauseTiming();
    s->reset_content_coverage();
    state.ResumeTiming();
    benchmark::DoNotOptimize(s->folder_coverage(qv::kRootId));
  }
}

void BM_CoverageAfterOneChange(benchmark::State& state) {
  std::vector<qv::NodeId> files;
  auto s = with_evidence(static_cast<size_t>(state.range(0)), files);
  s->folder_coverage(qv::kRootId);
  // Files deep down, whose removal touches one path of folders.
  std::vector<qv::NodeId> deep;
  for (qv::NodeId f : files)
    if (s->node(f).parent != qv::kRootId && s->node(s->node(f).parent).parent != qv::kRootId) deep.push_back(f);
  size_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (next == deep.size()) return state.SkipWithError("out of files to remove");
    s->remove_node(deep[next++]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(s->folder_coverage(qv::kRootId));
  }
}

BENCHMARK(BM_FullPass)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_B3sumBaseline)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DuplicatePass)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SmallFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_B3sumSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlanDuplicates)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlanFull)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CoverageRecount)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CoverageAfterOneChange)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
