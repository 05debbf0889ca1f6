// The integrity store with a 1,000,000-entry baseline: reading it back
// (framing, decoding, validation, identity), retaining it (validation,
// identity, the streamed write and its syncs) with the peak memory the
// write adds on top of the baseline in memory, and the verification
// journal: 100,000 appends, one data sync each, and their replay.
//
// Files go to a scratch folder under $TMPDIR (or /tmp), removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fssnap/content/integrity/integrity_identity.hpp"
#include "fssnap/content/integrity/integrity_journal.hpp"
#include "fssnap/content/integrity/integrity_store.hpp"
#include "process_memory.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The folder is made on the first call and its path kept for the whole run, so all benchmarks here
// share it. mkdtemp replaces the X's in place, which is why it gets the string's own buffer and
// the returned pattern is the real path.
const std::string& scratch_dir() {
  static std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-bench-integrity-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return dir;
}

// Everything follows from i, so repeated calls with the same i give equal observations. Digest
// byte b is the low eight bits of i * 31 + b: for i = 2 the bytes run 62, 63, 64 and on. Digests
// therefore repeat every 256 entries, while the times still differ.
qv::ContentObservation observation(uint64_t i) {
  qv::ContentObservation o;
  for (size_t b = 0; b < o.digest.size(); ++b) o.digest[b] = static_cast<uint8_t>(i * 31 + b);
  // The remainder keeps sizes below 10,000,000: i = 3,000 gives 12,297,000 and so 2,297,000.
  o.stamp.logical_size = i * 4099 % 10'000'000;
  o.stamp.mtime = qv::ContentTime{1'700'000'000 + static_cast<int64_t>(i), static_cast<uint32_t>(i % 1'000'000'000)};
  o.stamp.change_time = o.stamp.mtime;
  o.observed_at = qv::ContentTime{1'700'100'000, 0};
  return o;
}

// A folder baseline of 1,000 folders with 1,000 files each, every entry
// with evidence and a native source, as a creation would store it.
const qv::Baseline& large_baseline() {
  // Built once, on the first call, and shared by reference; callers must treat it as fixed,
  // because identities and journal records are derived from it.
  static const qv::Baseline baseline = [] {
    qv::Baseline b;
    b.created_at = {1'700'000'000, 1};
    b.method = std::string(qv::baseline_method_finished);
    b.source.volume_id = std::string(8, '\1');
    b.source.object_id = std::string(8, '\2');
    b.source.root = qv::StoredPath::of_texts({"home", "user", "data"});
    b.entries.reserve(1'000'000);
    // The folder number is i / 1000 and the file number is i itself: entry 123,456 is
    // folder-0123/document-123456.dat. Zero padding makes the byte order of the names the order of
    // the entries.
    for (uint64_t i = 0; i < 1'000'000; ++i) {
      qv::BaselineEntry e;
      char folder[32], file[48];
      std::snprintf(folder, sizeof folder, "folder-%04llu", static_cast<unsigned long long>(i / 1000));
      std::snprintf(file, sizeof file, "document-%06llu.dat", static_cast<unsigned long long>(i));
      e.stream = qv::StreamPath::file(qv::StoredPath::of_texts({folder, file}));
      e.expected = observation(i);
      qv::NativeSource n;
      n.volume = 2049;
      // The offset gives each entry its own inode number, so no two entries share a native source.
      n.file_id = qv::NativeSource::file_id_of_inode(1'000'000 + i);
      // The same stamp as the expected observation, so the two halves of an entry agree.
      n.stamp = e.expected->stamp;
      e.native_source = n;
      b.entries.push_back(std::move(e));
    }
    return b;
  }();
  return baseline;
}

// Writes the large baseline to disk once and returns the store folder. Nothing can be read back if
// that write fails, hence the abort.
const std::string& retained_store() {
  static const std::string store = [] {
    std::string s = scratch_dir() + "/read";
    if (!qv::retain_integrity_document(s, large_baseline())) std::abort();
    return s;
  }();
  return store;
}

// The store and the identity are prepared before the loop, so neither the first write nor the
// hashing of the in-memory baseline is timed. The identity is what read_baseline and baseline_path
// use to find the file.
void BM_ReadBaseline(benchmark::State& state) {
  const std::string& store = retained_store();
  const std::string identity = qv::baseline_identity(large_baseline());
  for (auto _ : state) {
    auto read = qv::read_baseline(store, identity);
    if (!read) state.SkipWithError(read.error().display().c_str());
    state.PauseTiming();
    // Assigning an error destroys the million-entry result while the clock is stopped. Left to the
    // end of the iteration, it would be freed after timing resumes and count as reading.
    read = qv::fail("released");
    state.ResumeTiming();
  }
  state.counters["file_MB"] = double(std::filesystem::file_size(qv::baseline_path(store, identity))) / 1e6;
}
BENCHMARK(BM_ReadBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

// Times the write of a baseline that is already in memory. The memory counter comes from the last
// iteration, since before and peak are overwritten each time.
void BM_RetainBaseline(benchmark::State& state) {
  const qv::Baseline& baseline = large_baseline();
  size_t before = 0, peak = 0, run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder for each run (retain-0, retain-1 and on), so that no write meets the document
    // of an earlier one.
    const std::string store = scratch_dir() + "/retain-" + std::to_string(run++);
    // The order matters: the peak is reset and the resident size read just before the write, so
    // that VmHWM, read right after it, can be compared with that level.
    qv::bench::reset_peak();
    before = qv::bench::status_bytes("VmRSS:");
    state.ResumeTiming();
    auto kept = qv::retain_integrity_document(store, baseline);
    state.PauseTiming();
    peak = qv::bench::status_bytes("VmHWM:");
    if (!kept) state.SkipWithError(kept.error().display().c_str());
    std::filesystem::remove_all(store);
    state.ResumeTiming();
  }
  // Both values are unsigned, so a peak below the starting level is reported as 0 instead of
  // wrapping. A start of 650 MiB and a peak of 700 MiB give 50.
  state.counters["peak_extra_MiB"] = double(peak > before ? peak - before : 0) / (1 << 20);
}
BENCHMARK(BM_RetainBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

// Describes a successful check of entry i: observed is a copy of expected, which is what the Match
// status claims. The remainder keeps the index in range, so i = 1,000,005 would use entry 5.
qv::VerificationRecord journal_record(uint64_t i) {
  qv::VerificationRecord r;
  const qv::BaselineEntry& e = large_baseline().entries[i % large_baseline().entries.size()];
  r.stream = e.stream;
  r.expected = e.expected;
  r.observed = e.expected;
  r.native_source = e.native_source;
  r.status = qv::VerificationStatus::Match;
  r.verified_at = {1'700'200'000, 0};
  r.stamp_matches_expected = true;
  return r;
}

// Shared by the two journal benchmarks: the replay expects exactly as many records as the append
// wrote.
constexpr uint64_t kJournalRecords = 100'000;

// Leaves its journal on disk for BM_JournalReplay. Opening it is untimed; building each record is
// part of the measured loop.
void BM_JournalAppend(benchmark::State& state) {
  const std::string store = scratch_dir() + "/journal";
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Starts from an empty store, so the journal holds only the records appended below.
    std::filesystem::remove_all(store);
    auto journal = qv::open_integrity_journal(store, large_baseline(), large_baseline().source);
    if (!journal) {
      state.SkipWithError(journal.error().display().c_str());
      break;
    }
    state.ResumeTiming();
    // A separate clock around the appends alone supplies the rate: 100,000 records in 50 seconds
    // are 2,000 per second.
    const auto start = Clock::now();
    for (uint64_t i = 0; i < kJournalRecords; ++i)
      if (auto appended = journal->append(journal_record(i)); !appended) {
        state.SkipWithError(appended.error().display().c_str());
        break;
      }
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  state.counters["records_per_s"] = double(kJournalRecords) / seconds;
}
BENCHMARK(BM_JournalAppend)->Unit(benchmark::kMillisecond)->Iterations(1);

// Opening the journal is what replays it. The folder must already hold the journal from
// BM_JournalAppend, which is registered first; run alone through a filter, this benchmark ends in
// an error.
void BM_JournalReplay(benchmark::State& state) {
  const std::string store = scratch_dir() + "/journal";
  for (auto _ : state) {
    auto journal = qv::open_integrity_journal(store, large_baseline(), large_baseline().source);
    if (!journal) state.SkipWithError(journal.error().display().c_str());
    else if (journal->records().size() != kJournalRecords) state.SkipWithError("the appended journal is missing");
    state.counters["records_per_s"] = benchmark::Counter(double(kJournalRecords), benchmark::Counter::kIsRate);
  }
}
BENCHMARK(BM_JournalReplay)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the scratch folder can be removed after the last
// benchmark. If no benchmark asked for the folder, the call here creates an empty one and removes
// it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(scratch_dir());
  return 0;
}
