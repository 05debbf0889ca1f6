// Saving and loading snapshot files of the model tree: wall time, MB/s of
// the raw (uncompressed) names list and node stream, the file's size, and
// the peak resident memory the operation adds on top of what the process
// held before it. The save includes the fsync of the temporary file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "fstree/io/snapshot_file.hpp"
#include "fstree/io/zip_reader.hpp"
#include "fsutils/unique_fd.hpp"
#include "model_snapshot.hpp"
#include "process_memory.hpp"

#include <fcntl.h>

namespace {

using qv::bench::reset_peak;
using qv::bench::status_bytes;

// The directory is made on the first call and the same path is returned from then on; main deletes
// it after the benchmarks have run.
const std::string& scratch_dir() {
  static std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-fssz-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer, and pattern then holds the real path.
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return dir;
}

// Each size is built once and kept until the process exits, so the returned reference stays valid.
// A cached tree also stays resident, which is why the benchmarks subtract a memory reading taken
// just before the operation.
const qv::Snapshot& model_snapshot(size_t n) {
  static std::map<size_t, std::unique_ptr<qv::Snapshot>> cache;
  auto& slot = cache[n];
  if (!slot) {
    auto model = qv::bench::make_tree_model(n);
    auto s = std::make_unique<qv::Snapshot>("/bench");
    qv::bench::add_model_nodes(*s, model);
    s->sort_children_by_name();
    slot = std::move(s);
  }
  return *slot;
}

// Writes the file only if it does not exist yet. A failed write aborts, because no benchmark state
// is at hand here to carry the error.
std::string saved_file(size_t n) {
  std::string path = scratch_dir() + "/model-" + std::to_string(n) + ".fssz";
  if (!std::filesystem::exists(path)) {
    auto written = qv::write_fssz(model_snapshot(n), path);
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().display().c_str());
      std::abort();
    }
  }
  return path;
}

// Uncompressed bytes of names.txt and nodes.bin.
uint64_t raw_stream_bytes(const std::string& path) {
  // A file that cannot be opened or read as a zip counts as 0 bytes, which shows up as raw_MB 0.
  auto fd = qv::UniqueFd::open(path, O_RDONLY);
  if (!fd) return 0;
  auto zip = qv::ZipReader::open(std::move(*fd));
  if (!zip) return 0;
  uint64_t total = 0;
  for (const char* name : {"names.txt", "nodes.bin"})
    if (const qv::ZipEntry* e = zip->find(name)) total += e->uncompressed_size;
  return total;
}

// MB means 1e6 bytes: 500,000,000 raw bytes in 2 seconds give 250 raw_MB_per_s.
void report(benchmark::State& state, const std::string& path, double seconds, size_t before, size_t peak) {
  double raw = double(raw_stream_bytes(path));
  state.counters["raw_MB"] = raw / 1e6;
  state.counters["file_MB"] = double(std::filesystem::file_size(path)) / 1e6;
  state.counters["raw_MB_per_s"] = raw / 1e6 / seconds;
  // Both values are unsigned, so a peak below the starting point must become 0 instead of wrapping
  // to a huge number.
  state.counters["peak_extra_MB"] = double(peak > before ? peak - before : 0) / 1e6;
}

void BM_SaveSnapshot(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  // Built before the loop, so neither its time nor its memory is charged to the save.
  const qv::Snapshot& s = model_snapshot(n);
  const std::string path = scratch_dir() + "/save-" + std::to_string(n) + ".fssz";
  double seconds = 0;
  size_t before = 0, peak = 0;
  for (auto _ : state) {
    // The peak is reset before the baseline is read, so that VmHWM reflects this save and not the
    // building of the model.
    reset_peak();
    before = status_bytes("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    auto written = qv::write_fssz(s, path);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = status_bytes("VmHWM:");
    if (!written) state.SkipWithError(written.error().display().c_str());
  }
  report(state, path, seconds, before, peak);
}
// The measured values are overwritten on every pass, so the counters describe the last one; here
// there is just one.
BENCHMARK(BM_SaveSnapshot)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadSnapshot(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string path = saved_file(n);
  double seconds = 0;
  size_t before = 0, peak = 0;
  for (auto _ : state) {
    reset_peak();
    before = status_bytes("VmRSS:");
    qv::LoadProgress progress{0};
    auto start = std::chrono::steady_clock::now();
    auto loaded = qv::read_fssz(path, progress);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = status_bytes("VmHWM:");
    if (!loaded) {
      // There is no snapshot to release after an error, so continue skips the reset below.
      state.SkipWithError(loaded.error().display().c_str());
      continue;
    }
    // Freeing the loaded tree is kept out of the benchmark's time; seconds and peak were already
    // taken above.
    state.PauseTiming();
    loaded->reset();
    state.ResumeTiming();
  }
  report(state, path, seconds, before, peak);
}
BENCHMARK(BM_LoadSnapshot)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs last, since the load benchmarks read files kept in this directory.
  std::filesystem::remove_all(scratch_dir());
  return 0;
}
