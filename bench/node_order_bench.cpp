// Node ordering: ns per element of Snapshot::sort_ids for every key at 10^3
// to 10^7 ids on 1, 2 and all cores, against std::sort with the same
// comparator on one core. The ids are every node of a realistic tree, in a
// fixed random order; only the sort is timed (copying the input is not).
//
//   bench_node_order --benchmark_filter='size/10000000'
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fstree/name_sort_entry.hpp"
#include "fstree/node_order.hpp"
#include "fstree/snapshot.hpp"
#include "fstree/sort_text_builder.hpp"
#include "model_snapshot.hpp"

namespace {

using qv::NodeId;
using qv::SortDirection;
using qv::SortKey;

// The shuffled ids are the input shared by all sorts of one size and must stay unsorted; run_timed
// works on a copy.
struct Fixture {
  std::unique_ptr<qv::Snapshot> snapshot;
  std::vector<NodeId> shuffled;
};

// One snapshot per size, built on first use: the tree model's names, sizes
// and times, with scan times on every other folder.
Fixture& fixture(size_t n) {
  // References into a std::map stay valid when other sizes are added, so callers can keep the one
  // they get.
  static std::map<size_t, Fixture> cache;
  Fixture& f = cache[n];
  // A null snapshot marks an entry that the lookup above has just created.
  if (f.snapshot) return f;
  auto model = qv::bench::make_tree_model(n);
  f.snapshot = std::make_unique<qv::Snapshot>("/bench");
  qv::Snapshot& s = *f.snapshot;
  std::vector<qv::NodeId> ids = qv::bench::add_model_nodes(s, model);
  // Counts folders only, because the && skips the increment for files. The first, third, fifth and
  // so on get a time from 1 to 5,000: a model size of 12,345 gives 2,346.
  size_t folders = 0;
  for (size_t i = 1; i < model.size(); ++i)
    if (model[i].folder && folders++ % 2 == 0) s.set_folder_scan_time(ids[i], 1 + model[i].size % 5000);
  s.sort_children_by_name();
  s.lowercased_pool();  // built here, not in the first timed name sort
  f.shuffled.resize(s.node_count());
  // Ids run from 0 to node_count() - 1, so the root is sorted too.
  std::iota(f.shuffled.begin(), f.shuffled.end(), NodeId{0});
  // The fixed seed gives sort_ids and std::sort the same input order, which makes their times
  // comparable.
  std::shuffle(f.shuffled.begin(), f.shuffled.end(), std::mt19937_64(42));
  return f;
}

// Runs sort on a fresh copy in each iteration, since the previous one left work already sorted.
// Time is taken by hand around the sort and passed to SetIterationTime, which counts because
// apply_sizes asks for manual time.
template <class Sort>
void run_timed(benchmark::State& state, size_t n, Sort sort) {
  Fixture& f = fixture(n);
  std::vector<NodeId> work(f.shuffled.size());
  for (auto _ : state) {
    std::copy(f.shuffled.begin(), f.shuffled.end(), work.begin());
    auto start = std::chrono::steady_clock::now();
    sort(*f.snapshot, work);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    // Summed here and divided by the iterations after the loop, giving the mean. A sort of
    // 10,000,000 ids in 0.5 s adds 50.
    state.counters["ns_per_element"] += seconds * 1e9 / double(work.size());
    benchmark::DoNotOptimize(work.data());
  }
  state.counters["ns_per_element"] /= double(state.iterations());
}

void sort_ids_bench(benchmark::State& state, SortKey key, size_t threads) {
  // The limit holds only while this object lives, so it must stay in scope until run_timed
  // returns.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
  run_timed(state, static_cast<size_t>(state.range(0)),
            [&](const qv::Snapshot& s, std::vector<NodeId>& ids) { s.sort_ids(ids, key, SortDirection::ascending); });
}

// The baseline: std::sort with the comparator of the key, one core. Text
// keys build their texts first, as the pair path does.
void std_sort_bench(benchmark::State& state, SortKey key) {
  using Asc = std::integral_constant<SortDirection, SortDirection::ascending>;
  // Wraps a comparator as a sort for run_timed. The snapshot argument is ignored because the
  // comparator was already built on the same fixture's snapshot.
  auto numeric = [](auto order) {
    return [order](const qv::Snapshot&, std::vector<NodeId>& ids) { std::sort(ids.begin(), ids.end(), order); };
  };
  // Building the texts, sorting them and copying the ids back are all inside the timed call.
  auto texts = [key](const qv::Snapshot& s, std::vector<NodeId>& ids) {
    qv::SortTextBuilder builder(s);
    std::string buffer;
    std::vector<size_t> ends;
    for (NodeId id : ids) {
      builder.append(buffer, key, id);
      ends.push_back(buffer.size());
    }
    // Entries point into buffer, so they are made only after the last append; growth would move
    // the text under them. Each text starts where the one before ended: with ends 2 and 5, the
    // second starts at 2 and has length 3.
    std::vector<qv::NameSortEntry> entries(ids.size());
    for (size_t i = 0, start = 0; i < ids.size(); start = ends[i++])
      entries[i] = {buffer.data() + start, static_cast<uint32_t>(ends[i] - start), ids[i]};
    std::sort(entries.begin(), entries.end(), [](const qv::NameSortEntry& a, const qv::NameSortEntry& b) {
      int c = a.name().compare(b.name());
      // Equal texts fall back to the id, which makes the result unique although std::sort is not
      // stable.
      return c != 0 ? c < 0 : a.id < b.id;
    });
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = entries[i].id;
  };
  size_t n = static_cast<size_t>(state.range(0));
  const qv::Snapshot& s = *fixture(n).snapshot;
  switch (key) {
    case SortKey::name: {
      // Held in a local until run_timed returns, because the comparator is built on the pool it
      // points to.
      auto lower = s.lowercased_pool();
      return run_timed(state, n, numeric(qv::NameOrder<Asc::value>(s.nodes(), *lower)));
    }
    case SortKey::path:
    case SortKey::folder:
      return run_timed(state, n, texts);
    case SortKey::size:
      return run_timed(state, n, numeric(qv::SizeOrder<Asc::value>(s)));
    case SortKey::files:
      return run_timed(state, n, numeric(qv::FileCountOrder<Asc::value>(s)));
    case SortKey::folders:
      return run_timed(state, n, numeric(qv::FolderCountOrder<Asc::value>(s)));
    case SortKey::modified:
      return run_timed(state, n, numeric(qv::ModifiedOrder<Asc::value>(s)));
    case SortKey::scan_time:
      return run_timed(state, n, numeric(qv::ScanTimeOrder<Asc::value>(s)));
  }
}

const std::pair<SortKey, const char*> kKeys[] = {{SortKey::name, "name"},         {SortKey::path, "path"},
                                                 {SortKey::folder, "folder"},     {SortKey::size, "size"},
                                                 {SortKey::files, "files"},       {SortKey::folders, "folders"},
                                                 {SortKey::modified, "modified"}, {SortKey::scan_time, "scan_time"}};

void apply_sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1'000, 100'000, 1'000'000, 10'000'000}) b->Arg(n);
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Initialising this constant registers the benchmarks before main starts, so BENCHMARK_MAIN finds
// them.
const bool registered = [] {
  // hardware_concurrency() may return 0 when the count is unknown; that is taken as one core.
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<size_t> thread_counts{1, 2};
  // Added only above 2, so no thread count is registered twice: 8 cores give 1, 2 and 8, while 2
  // cores give 1 and 2.
  if (cores > 2) thread_counts.push_back(cores);
  for (auto [key, label] : kKeys) {
    std::string name = label;
    apply_sizes(benchmark::RegisterBenchmark(("std_sort/" + name).c_str(), std_sort_bench, key));
    for (size_t t : thread_counts)
      apply_sizes(benchmark::RegisterBenchmark(("sort_ids/" + name + "/threads:" + std::to_string(t)).c_str(),
                                               sort_ids_bench, key, t));
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
