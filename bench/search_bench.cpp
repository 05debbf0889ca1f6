// Searching while typing: run_search over a 10,000,000-node snapshot (a
// rare term, a term matching over a quarter of the names, path mode) and
// over three snapshots of a third of that each, merged by name and by size.
// Each case reports the search's own figures: search_ms (the whole call)
// and sort_ms (the ordering part), averaged over the iterations, and the
// number of matches. The snapshots are built, and their lowercased names
// and name index warmed, before anything is timed.
#include <benchmark/benchmark.h>

#include <memory>

#include "fstree/snapshot_collection.hpp"
#include "model_snapshot.hpp"

namespace {

std::unique_ptr<qv::Snapshot> build_snapshot(size_t nodes, uint32_t seed) {
  auto model = qv::bench::make_tree_model(nodes, seed);
  auto s = std::make_unique<qv::Snapshot>("/bench");
  qv::bench::add_model_nodes(*s, model);
  s->sort_children_by_name();
  s->lowercased_pool();
  (void)s->name_nodes();
  return s;
}

const qv::SnapshotCollection& single() {
  static const qv::SnapshotCollection collection = [] {
    qv::SnapshotCollection c;
    c.entries.push_back({0, qv::SnapshotHandle(build_snapshot(10'000'000, 1))});
    return c;
  }();
  return collection;
}

const qv::SnapshotCollection& three() {
  static const qv::SnapshotCollection collection = [] {
    qv::SnapshotCollection c;
    for (uint16_t i = 0; i < 3; ++i) c.entries.push_back({i, qv::SnapshotHandle(build_snapshot(3'333'334, 11 + i))});
    return c;
  }();
  return collection;
}

void run(benchmark::State& state, const qv::SnapshotCollection& collection, qv::SearchRequest request) {
  std::atomic<bool> cancel{false};
  double search_ms = 0, sort_ms = 0, matches = 0;
  for (auto _ : state) {
    auto result = qv::run_search(request, collection.entries, cancel);
    if (!result) {
      state.SkipWithError("search returned no result");
      return;
    }
    search_ms += std::chrono::duration<double, std::milli>(result->search_duration).count();
    sort_ms += std::chrono::duration<double, std::milli>(result->sort_duration).count();
    matches = static_cast<double>(result->matches->size());
  }
  double n = static_cast<double>(state.iterations());
  state.counters["search_ms"] = search_ms / n;
  state.counters["sort_ms"] = sort_ms / n;
  state.counters["matches"] = matches;
}

qv::SearchRequest request(std::string_view typed, qv::SortKey key = qv::SortKey::name, bool path_mode = false) {
  qv::SearchRequest r;
  r.query = qv::search_query_text(typed);
  r.sort_key = key;
  r.path_mode = path_mode;
  return r;
}

void BM_RareName(benchmark::State& state) { run(state, single(), request("_424242")); }
void BM_CommonName(benchmark::State& state) { run(state, single(), request("e")); }
void BM_CommonNameBySize(benchmark::State& state) { run(state, single(), request("e", qv::SortKey::size)); }
void BM_PathMode(benchmark::State& state) { run(state, single(), request("core_1*/index", qv::SortKey::name, true)); }
void BM_MergeThreeByName(benchmark::State& state) { run(state, three(), request("report")); }
void BM_MergeThreeBySize(benchmark::State& state) { run(state, three(), request("report", qv::SortKey::size)); }

BENCHMARK(BM_RareName)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CommonName)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CommonNameBySize)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PathMode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MergeThreeByName)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MergeThreeBySize)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
