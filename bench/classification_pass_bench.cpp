// Classification passes with the built-in rules: a full pass over trees of
// 1,000,000 and 5,000,000 nodes (nodes per second, the index's memory),
// incremental passes after 1, 1,000 and 100,000 changed files, and full
// passes over one folder of 100,000 and 200,000 files, whose time must
// grow linearly with the folder. Incremental passes of 100,000 changes on
// 1,000,000 nodes exceed the planning budget and run full.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fsclassify/classification_index.hpp"
#include "fsclassify/classification_pass.hpp"
#include "fsclassify/classification_rules.hpp"
#include "model_snapshot.hpp"

namespace {

std::unique_ptr<qv::Snapshot> make_snapshot(size_t nodes) {
  auto s = std::make_unique<qv::Snapshot>("/home/user");
  std::vector<qv::bench::ModelEntry> model = qv::bench::make_tree_model(nodes);
  qv::bench::add_model_nodes(*s, model);
  return s;
}

std::unique_ptr<qv::Snapshot> make_wide_snapshot(size_t files) {
  auto s = std::make_unique<qv::Snapshot>("/home/user");
  qv::NodeId wide = s->add_folder_node(*s->names().intern("wide"), qv::kRootId, 0);
  const char* exts[] = {".txt", ".json", ".png", ".cpp", ".zip", ".log"};
  for (size_t i = 0; i < files; ++i) {
    std::string name = "file_" + std::to_string(i) + exts[i % 6];
    s->add_file_node(*s->names().intern(name), wide, 1000, 1600000000, 0, false, 1, std::nullopt);
  }
  return s;
}

// Snapshots are built once per size and reused by every benchmark.
qv::Snapshot& snapshot_of(size_t nodes, bool wide = false) {
  static std::map<std::pair<size_t, bool>, std::unique_ptr<qv::Snapshot>> cache;
  auto& slot = cache[{nodes, wide}];
  if (!slot) {
    slot = wide ? make_wide_snapshot(nodes) : make_snapshot(nodes);
    slot->classification().set_rules(qv::ClassificationRules::built_in());
  }
  return *slot;
}

void BM_FullPass(benchmark::State& state) {
  qv::Snapshot& s = snapshot_of(static_cast<size_t>(state.range(0)), state.range(1) != 0);
  uint64_t index_bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s.classification().clear();  // drops the index: the next pass is full
    state.ResumeTiming();
    qv::ClassificationPassSummary summary = qv::run_classification_pass(s);
    state.PauseTiming();
    benchmark::DoNotOptimize(summary.evaluated);
    // The index's own memory at its peak: the draft becomes the index whole.
    auto index = s.try_classification_index();
    index_bytes = index ? index->heap_bytes() : 0;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * s.node_count()));
  state.counters["index_MiB"] = static_cast<double>(index_bytes) / (1 << 20);
}
BENCHMARK(BM_FullPass)
    ->Args({1'000'000, 0})
    ->Args({5'000'000, 0})
    ->Args({100'000, 1})
    ->Args({200'000, 1})
    ->ArgNames({"nodes", "wide"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_IncrementalPass(benchmark::State& state) {
  qv::Snapshot& s = snapshot_of(static_cast<size_t>(state.range(0)));
  const size_t changes = static_cast<size_t>(state.range(1));
  std::vector<qv::NodeId> files;
  for (qv::NodeId id = 1; id < s.node_count(); ++id)
    if (!(s.flags(id) & qv::flag::FOLDER)) files.push_back(id);
  std::mt19937_64 rng(7);
  std::shuffle(files.begin(), files.end(), rng);
  files.resize(std::min(changes, files.size()));
  uint64_t evaluated = 0;
  qv::run_classification_pass(s);  // up to date before the first change
  for (auto _ : state) {
    state.PauseTiming();
    for (qv::NodeId id : files) s.forget_classification_observation(id);  // a content change, level 0
    state.ResumeTiming();
    qv::ClassificationPassSummary summary = qv::run_classification_pass(s);
    evaluated = summary.evaluated;
  }
  state.counters["evaluated"] = static_cast<double>(evaluated);
}
BENCHMARK(BM_IncrementalPass)
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 1'000})
    ->Args({1'000'000, 100'000})
    ->Args({5'000'000, 1})
    ->Args({5'000'000, 1'000})
    ->Args({5'000'000, 100'000})
    ->ArgNames({"nodes", "changes"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
