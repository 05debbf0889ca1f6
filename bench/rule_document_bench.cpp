// Reading the built-in classification rule document: parsing the YAML text
// and building every record. Done once per process, before the first
// classification, so it must stay within a few milliseconds.
#include <benchmark/benchmark.h>

#include "fsclassify/builtin_rules.hpp"
#include "fsclassify/rule_document.hpp"

namespace {

void BM_ReadBuiltinRuleDocument(benchmark::State& state) {
  for (auto _ : state) {
    auto document = qv::read_rule_document(qv::DEFAULT_RULES_YAML);
    if (!document) {
      state.SkipWithError(document.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(document->rules.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(qv::DEFAULT_RULES_YAML.size()));
}
BENCHMARK(BM_ReadBuiltinRuleDocument)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
