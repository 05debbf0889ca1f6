// Building a snapshot node by node: time per node and heap bytes per node
// (names, children lists, indexes and the lowercased names included).
#include <benchmark/benchmark.h>
#include <cstdio>

#include <chrono>

#include "fstree/snapshot.hpp"
#include "model_snapshot.hpp"

namespace {

// Resident memory in bytes: capacity the tables reserved but never touched
// costs address space only and is not counted.
size_t heap_in_use() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<size_t>(resident) * 4096;
}

void BM_BuildSnapshot(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  auto model = qv::bench::make_tree_model(n);
  double bytes_per_node = 0, ns_per_node = 0;
  for (auto _ : state) {
    size_t before = heap_in_use();
    auto start = std::chrono::steady_clock::now();
    auto s = std::make_unique<qv::Snapshot>("/bench");
    qv::bench::add_model_nodes(*s, model);
    s->sort_children_by_name();
    ns_per_node = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) / double(n);
    bytes_per_node = double(heap_in_use() - before) / double(n);
    benchmark::DoNotOptimize(s->node(0).size);
    state.PauseTiming();
    s.reset();
    state.ResumeTiming();
  }
  state.counters["ns_per_node"] = ns_per_node;
  state.counters["bytes_per_node"] = bytes_per_node;
}
BENCHMARK(BM_BuildSnapshot)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
