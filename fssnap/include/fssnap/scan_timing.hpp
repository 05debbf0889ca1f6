#pragma once
// Where a scan's time goes. One ScanTiming per scan, shared by all its
// threads: any thread opens a named phase and, when the returned guard
// finishes, the elapsed time is added to the phase's total. At the end the
// driver writes the report: the scan's wall time and every phase's total
// time and count, as one task-log message.
//
// Thread-safe. Opening a phase takes the map's mutex for one lookup;
// finishing costs one clock read and one atomic add, without the lock.
// Totals add overlapping worker times, so they may exceed the wall time.

#include <absl/container/flat_hash_map.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct PhaseStats {
  std::atomic<uint64_t> total_ns{0};  // finished guards' time
  std::atomic<uint64_t> count{0};     // times opened
};

// Times one opening of a phase. Finishing, explicitly or by destruction,
// adds the time since opening to the phase; a guard finishes once.
class PhaseGuard {
 public:
  PhaseGuard(std::shared_ptr<PhaseStats> stats, std::chrono::steady_clock::time_point opened)
      : stats_(std::move(stats)), opened_(opened) {}
  PhaseGuard(PhaseGuard&& other) noexcept = default;
  PhaseGuard& operator=(PhaseGuard&&) = delete;
  PhaseGuard(const PhaseGuard&) = delete;
  ~PhaseGuard() { finish(); }

  void finish();

 private:
  std::shared_ptr<PhaseStats> stats_;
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
  // `name` must outlive the timing (a string literal).
  PhaseGuard start_phase(std::string_view name);

  // Every phase opened so far, in byte order of names. Guards finishing
  // meanwhile may or may not be included.
  std::vector<PhaseTotal> totals() const;

  // Writes the timing report (timing_report_text) to the calling thread's
  // task log at level 2 (information).
  void report() const;

 private:
  std::chrono::steady_clock::time_point started_;
  mutable std::mutex mutex_;
  absl::flat_hash_map<std::string_view, std::shared_ptr<PhaseStats>> phases_;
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
