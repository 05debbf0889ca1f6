#pragma once
// Where a scan's time goes. One ScanTiming per scan, shared by all its
// threads: any thread opens a named phase and, when the returned guard
// finishes, the elapsed time is added to the phase's total. At the end the
// driver writes the report: the scan's wall time and every phase's total
// time and count, as one task-log message.
//
// Thread-safe, and cheap enough for every folder of a scan: opening a
// phase looks its name up without a lock (only a name's first use takes
// one) and counts it, finishing costs one clock read and one add. Counts
// and times are kept per thread group in cache lines of their own, so the
// listing workers and the update thread, which open phases for every
// folder, do not contend for one line; the report sums them. Totals add
// overlapping worker times, so they may exceed the wall time.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// One phase's counts as seen by the threads that share a cache line of them.
struct alignas(64) PhaseStats {
  std::atomic<uint64_t> total_ns{0};  // finished guards' time
  std::atomic<uint64_t> count{0};     // times opened
};

// Times one opening of a phase. Finishing, explicitly or by destruction,
// adds the time since opening to the phase; a guard finishes once. It must
// not outlive its ScanTiming.
class PhaseGuard {
 public:
  PhaseGuard(PhaseStats* stats, std::chrono::steady_clock::time_point opened) : stats_(stats), opened_(opened) {}
  PhaseGuard(PhaseGuard&& other) noexcept : stats_(std::exchange(other.stats_, nullptr)), opened_(other.opened_) {}
  PhaseGuard& operator=(PhaseGuard&&) = delete;
  PhaseGuard(const PhaseGuard&) = delete;
  ~PhaseGuard() { finish(); }

  void finish();
  // The same with the clock already read by the caller at the end of the
  // phase, for code that needs that reading for itself too.
  void finish(std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point opened() const { return opened_; }

 private:
  PhaseStats* stats_;
  std::chrono::steady_clock::time_point opened_;
};

// One row of the report.
struct PhaseTotal {
  std::string_view name;
  uint64_t total_ns = 0;
  uint64_t count = 0;
};

class ScanTiming {
 public:
  // The scan's start is the moment of construction.
  ScanTiming();

  // Counts one opening of the phase at once (so a phase still open at
  // report time shows its count) and returns the guard that adds its time.
  // `name` must outlive the timing (a string literal). A timing holds at
  // most kMaxPhases names; one more is a programming error.
  PhaseGuard start_phase(std::string_view name);
  // The same for a phase that began at `opened`, a clock reading the caller
  // has already taken: a folder's phases share readings instead of each
  // reading the clock twice.
  PhaseGuard start_phase(std::string_view name, std::chrono::steady_clock::time_point opened);

  static constexpr size_t kMaxPhases = 16;

  // Every phase opened so far, in byte order of names. Guards finishing
  // meanwhile may or may not be included.
  std::vector<PhaseTotal> totals() const;

  // Writes the timing report (timing_report_text) to the calling thread's
  // task log at level 2 (information).
  void report() const;

 private:
  // Threads are spread over this many copies of each phase's counts.
  static constexpr size_t kShards = 16;
  struct Phase {
    std::string_view name;  // written once, before the phase is published
    std::array<PhaseStats, kShards> shards;
  };

  std::chrono::steady_clock::time_point started_;
  std::mutex mutex_;  // taken only to add a name
  std::atomic<size_t> published_{0};  // phases_[0, published_) are in use
  std::array<Phase, kMaxPhases> phases_;
};

// Writes the timing's report when it goes out of scope, so that a scan
// reports on every path out of it, failures included.
class TimingReport {
 public:
  explicit TimingReport(const ScanTiming& timing) : timing_(timing) {}
  ~TimingReport() { timing_.report(); }
  TimingReport(const TimingReport&) = delete;
  TimingReport& operator=(const TimingReport&) = delete;

 private:
  const ScanTiming& timing_;
};

// The report's text: a heading line, a note line, the "scan_wall" row, then
// one row per phase in the given order, joined by "\n" without a final line
// feed. Durations read as format_duration_ms gives them; names are padded
// to the longest, durations right-aligned to the longest, counts
// right-aligned in six characters and followed by "x".
std::string timing_report_text(uint64_t wall_ns, const std::vector<PhaseTotal>& phases);

}  // namespace qv
