// Message lookups as the interface makes them, hundreds per frame: through
// tr() and the global loader, without and with arguments, and a language
// switch (which must parse nothing).
#include <benchmark/benchmark.h>

#include "l10n/messages.hpp"
#include "l10n/ui_language.hpp"

namespace {

// Argument 0 looks the message up in English and 1 in German. The language is set before the loop,
// so only tr() is timed.
void BM_LookupPlain(benchmark::State& state) {
  qv::l10n::set_ui_language(state.range(0) ? "de-DE" : "en-US");
  for (auto _ : state) benchmark::DoNotOptimize(qv::l10n::tr("tree-col-size"));
}
BENCHMARK(BM_LookupPlain)->Arg(0)->Arg(1)->ArgName("german");

void BM_LookupEnglishFallback(benchmark::State& state) {
  qv::l10n::set_ui_language("de-DE");  // the id exists only in en-US
  for (auto _ : state) benchmark::DoNotOptimize(qv::l10n::tr("autosave-title"));
}
BENCHMARK(BM_LookupEnglishFallback);

// The argument list is built anew in each iteration, as a caller would do, so its cost is part of
// the result.
void BM_LookupWithTextArgs(benchmark::State& state) {
  qv::l10n::set_ui_language("en-US");
  for (auto _ : state)
    benchmark::DoNotOptimize(qv::l10n::tr(
        "selection-summary", {{"entries", "12"}, {"files", "3 401"}, {"folders", "27"}, {"size", "1.2 GB"}}));
}
BENCHMARK(BM_LookupWithTextArgs);

// Passes the count as a number, not as ready text.
void BM_LookupWithNumberArg(benchmark::State& state) {
  qv::l10n::set_ui_language("en-US");
  for (auto _ : state) benchmark::DoNotOptimize(qv::l10n::tr("side-history", {{"count", 42}}));
}
BENCHMARK(BM_LookupWithNumberArg);

void BM_LookupWithReference(benchmark::State& state) {
  qv::l10n::set_ui_language("en-US");
  for (auto _ : state) benchmark::DoNotOptimize(qv::l10n::tr("memory-rss-line", {{"size", "412 MB"}}));
}
BENCHMARK(BM_LookupWithReference);

void BM_LookupThreads(benchmark::State& state) {
  // The language is global, so one thread sets it. The library holds all threads at the start of
  // the loop, so no lookup runs before it is set.
  if (state.thread_index() == 0) qv::l10n::set_ui_language("en-US");
  for (auto _ : state) benchmark::DoNotOptimize(qv::l10n::tr("tree-col-size"));
}
BENCHMARK(BM_LookupThreads)->Threads(1)->Threads(4)->Threads(8);

void BM_SetUiLanguage(benchmark::State& state) {
  // Called before the loop to keep its cost out of the timed switches.
  qv::l10n::language_loader_init();
  bool german = false;
  for (auto _ : state) {
    qv::l10n::set_ui_language(german ? "de-DE" : "zh-CN");
    // Alternating the two languages makes each iteration a real change.
    german = !german;
  }
}
BENCHMARK(BM_SetUiLanguage);

// Builds a whole loader per iteration, the cost that a language switch should not have.
void BM_BuildLoader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::l10n::build_language_loader());
}
BENCHMARK(BM_BuildLoader)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
