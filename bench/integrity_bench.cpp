// Integrity job figures (warm: the files are read once before timing).
//
// QV_INTEGRITY_BIG: 64 files of 32 MiB, made there when the folder does not
// exist yet; the store lies beside it on the same disk.
//   BM_CreateBig        a whole baseline creation of the folder, beside
//   BM_B3sumBig         find DIR -type f -print0 | xargs -0 -P<cores> b3sum
//   BM_VerifyBig        a verification cycle against that baseline
// QV_CONTENT_TREE: the content benchmark's tree of 50,000 files (see
// content_hash_bench.cpp):
//   BM_CreateTree, BM_VerifyTree   records per second; every record is
//                                  synced to the journal on its own
// Each iteration starts from an empty store (creation) or from the stored
// baseline with its journal cut back by a new cycle (verification).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app_fs/integrity_work/baseline_creation_job.hpp"
#include "app_fs/integrity_work/verification_job.hpp"
#include "fsutils/task_log.hpp"

namespace {

qv::TaskLogSinkPtr quiet_sink() {
  static const qv::TaskLogSinkPtr sink =
      std::make_shared<const qv::TaskLogSink>([](uint8_t, std::optional<std::string_view>, std::string) {});
  return sink;
}

// 64 files of 32 MiB of pseudo-random bytes, made on first use.
const char* big_folder() {
  static const std::string dir = [] {
    const char* dir = std::getenv("QV_INTEGRITY_BIG");
    if (!dir) return std::string();
    struct stat st;
    if (::stat(dir, &st) == 0) return std::string(dir);
    ::mkdir(dir, 0755);
    std::mt19937_64 rng(5);
    std::vector<uint64_t> chunk((1u << 20) / 8);
    for (int f = 0; f < 64; ++f) {
      const std::string path = std::string(dir) + "/f" + std::to_string(f);
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return std::string();
      for (int mib = 0; mib < 32; ++mib) {
        for (uint64_t& w : chunk) w = rng();
        if (::write(fd, chunk.data(), chunk.size() * 8) != static_cast<ssize_t>(chunk.size() * 8)) {
          ::close(fd);
          return std::string();
        }
      }
      ::close(fd);
    }
    return std::string(dir);
  }();
  return dir.empty() ? nullptr : dir.c_str();
}

const char* tree() { return std::getenv("QV_CONTENT_TREE"); }

std::string store_beside(const std::string& dir) { return dir + ".integrity-bench-store"; }

void warm(const std::string& dir) {
  (void)std::system(("find '" + dir + "' -type f -print0 | xargs -0 cat > /dev/null").c_str());
}

qv::BaselineCreationRequest creation_request(const std::string& dir) {
  qv::BaselineCreationRequest r;
  r.root_path = dir;
  r.store = store_beside(dir);
  r.storage_locations = {r.store};
  return r;
}

void run_create(benchmark::State& state, const char* dir) {
  if (!dir) return state.SkipWithError("the folder is not set");
  qv::TaskLogSinkScope quiet(quiet_sink());
  warm(dir);
  size_t entries = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(store_beside(dir));
    state.ResumeTiming();
    qv::IntegrityJobSink sink;
    qv::BaselineCreationEnd end = qv::create_baseline_job(creation_request(dir), sink);
    if (!end.result) return state.SkipWithError(end.result.error().display().c_str());
    entries = end.result->baseline.entries.size();
  }
  state.counters["records"] = static_cast<double>(entries);
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(entries) * state.iterations(), benchmark::Counter::kIsRate);
}

void run_verify(benchmark::State& state, const char* dir) {
  if (!dir) return state.SkipWithError("the folder is not set");
  qv::TaskLogSinkScope quiet(quiet_sink());
  std::filesystem::remove_all(store_beside(dir));
  qv::IntegrityJobSink sink;
  qv::BaselineCreationEnd created = qv::create_baseline_job(creation_request(dir), sink);
  if (!created.result) return state.SkipWithError(created.result.error().display().c_str());
  auto baseline = std::make_shared<const qv::Baseline>(created.result->baseline);
  size_t records = 0;
  for (auto _ : state) {
    qv::VerifyRequest r;
    r.store = store_beside(dir);
    r.root_path = dir;
    r.baseline = baseline;
    r.storage_locations = {r.store};
    qv::VerificationEnd end = qv::verify_baseline_job(r, sink);
    if (!end.result) return state.SkipWithError(end.result.error().display().c_str());
    records = end.result->report.records.size();
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(records) * state.iterations(), benchmark::Counter::kIsRate);
  std::filesystem::remove_all(store_beside(dir));
}

void run_b3sum(benchmark::State& state, const char* dir) {
  if (!dir) return state.SkipWithError("the folder is not set");
  warm(dir);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string command = "find '" + std::string(dir) + "' -type f -print0 | xargs -0 -P" +
                              std::to_string(cores) + " b3sum > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("b3sum failed (is it installed?)");
}

void BM_CreateBig(benchmark::State& state) { run_create(state, big_folder()); }
void BM_B3sumBig(benchmark::State& state) { run_b3sum(state, big_folder()); }
void BM_VerifyBig(benchmark::State& state) { run_verify(state, big_folder()); }
void BM_CreateTree(benchmark::State& state) { run_create(state, tree()); }
void BM_VerifyTree(benchmark::State& state) { run_verify(state, tree()); }

}  // namespace

BENCHMARK(BM_CreateBig)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_B3sumBig)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VerifyBig)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CreateTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_VerifyTree)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_MAIN();
