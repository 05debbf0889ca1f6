// The compiled rule set on the paths that run per entry: the entry-name
// lookup the snapshot tree makes for every name it adds, the archive-browsing
// default the folder listing asks for every file, and glob matching
// (a literal list, suffix globs, a star with a '?' tail and globs that need
// the engine). Also the one-time compile of the built-in document.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fsclassify/builtin_rules.hpp"
#include "fsclassify/classification_rules.hpp"
#include "fsclassify/compiled_glob.hpp"
#include "fsclassify/default_browse_archive.hpp"

namespace {

// Names as a scan meets them: mostly ordinary files, a few that the rules index.
std::vector<std::string> sample_names() {
  std::vector<std::string> names;
  const char* stems[] = {"main", "README", "IMG_2041", "report-final", "libfoo.so", "index", "Cargo", "data"};
  const char* extensions[] = {".cpp", ".md", ".JPG", ".docx", ".1", ".html", ".toml", ".sqz"};
  for (int i = 0; i < 1000; ++i) names.push_back(std::string(stems[i % 8]) + std::to_string(i) + extensions[(i / 8) % 8]);
  for (const char* hit : {"CACHEDIR.TAG", ".git", "HEAD", "Info.plist", "pyvenv.cfg"}) names.push_back(hit);
  return names;
}

void BM_CompileBuiltinRules(benchmark::State& state) {
  for (auto _ : state) {
    auto rules = qv::ClassificationRules::compile(qv::DEFAULT_RULES_YAML);
    if (!rules) {
      state.SkipWithError(rules.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(rules->predicates().data());
  }
}
BENCHMARK(BM_CompileBuiltinRules)->Unit(benchmark::kMicrosecond);

void BM_RulesForEntryName(benchmark::State& state) {
  auto rules = qv::ClassificationRules::built_in();
  std::vector<std::string> names = sample_names();
  size_t hits = 0;
  for (auto _ : state)
    for (const std::string& name : names) hits += rules->rules_for_entry_name(name).size();
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_RulesForEntryName);

// The archive-browsing default the folder listing asks for every file.
void BM_DefaultBrowseArchive(benchmark::State& state) {
  std::vector<std::string> names = sample_names();
  for (const char* archive : {"backup.tar.gz", "photos.ZIP", "old.arj"}) names.push_back(archive);
  size_t hits = 0;
  for (auto _ : state)
    for (const std::string& name : names) hits += qv::default_browse_archive(name);
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_DefaultBrowseArchive);

void BM_GlobMatch(benchmark::State& state) {
  static const std::vector<std::vector<std::string>> lists = {
      {"Cache", "Code Cache", "GPUCache"},  // literals
      {"*.tmp", "*.temp"},                  // suffixes
      {"*.?q?"},                            // star and tail
      {"*.log", "*.log.[0-9]*", "*.log.gz"},  // the engine for the class
  };
  qv::GlobMatch m;
  m.glob = lists[static_cast<size_t>(state.range(0))];
  m.case_ = qv::Case::ascii_insensitive;
  auto glob = qv::compile_glob_match(m, qv::GlobTarget::name);
  if (!glob) {
    state.SkipWithError(glob.error().display().c_str());
    return;
  }
  std::vector<std::string> names = sample_names();
  size_t matches = 0;
  for (auto _ : state)
    for (const std::string& name : names) matches += glob->is_match(name);
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_GlobMatch)->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
