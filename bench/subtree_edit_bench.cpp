// The write hold of a subtree removal: detaching a folder of 100,000 nodes
// from a 1,000,000-node snapshot, as the remove-and-ignore command does under
// the snapshot's write lock.
#include <benchmark/benchmark.h>

#include <chrono>

#include "fstree/snapshot.hpp"
#include "model_snapshot.hpp"

namespace {

void BM_RemoveSubtree(benchmark::State& state) {
  const size_t subtree = static_cast<size_t>(state.range(0));
  auto model = qv::bench::make_tree_model(1'000'000);
  double longest_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qv::Snapshot s("/bench");
    qv::bench::add_model_nodes(s, model);
    // One folder holding `subtree` files in nested folders of a hundred.
    qv::NodeId big = s.add_folder_node(*s.names().intern("big"), 0, 0);
    qv::NodeId cur = big;
    for (size_t i = 0; i < subtree; ++i) {
      if (i % 100 == 0) cur = s.add_folder_node(*s.names().intern("d" + std::to_string(i)), big, 0);
      s.add_file_node(*s.names().intern("f" + std::to_string(i % 1000)), cur, 1000, 1, 0, false, 1, std::nullopt);
    }
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    s.invalidate_classification(big, true);
    s.record_structural_mutation();
    s.detach_node(big);
    s.refresh_error_marks();
    longest_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["write_hold_ms"] = longest_ms;
}
BENCHMARK(BM_RemoveSubtree)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
