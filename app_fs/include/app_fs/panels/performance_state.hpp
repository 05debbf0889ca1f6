#pragma once
// The figures of the performance widget and the memory window: the frame
// time, the application's resident memory (working set) and its CPU usage,
// with a history of the last 60 samples of each.
//
// The process figures come from a short-lived refresh thread, started at
// most every 500 ms while something polls: it takes the reader (the
// interface thread gives it up meanwhile), refreshes it and hands it back
// when it ends; the interface thread joins only a thread that has
// finished. Samples are taken at most every 500 ms and repeat the figures
// of the last finished refresh.
//
// PerformanceState is a StateMap resource: interface thread only, except
// the reader, which belongs to the refresh thread while one runs. Its end
// does not wait for a refresh still running (it owns nothing of the state
// and ends by itself), so quitting never waits on the figures. A refresh
// thread the system refuses to start leaves the figures as they were (none
// at first: shown as unavailable) and is tried again 500 ms later.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app_fs/tasks/task_record.hpp"  // MonotonicTime

namespace qv {

// The own process's figures read from /proc: resident memory from
// <root>/self/statm, CPU time from <root>/self/stat. The CPU usage is the
// CPU time used since the previous refresh over the monotonic time between
// the two, in percent; a new reader's first refresh gives 0.
class ProcessFiguresReader {
 public:
  struct Figures {
    uint64_t resident_bytes = 0;
    float cpu_percent = 0;
  };
  using Clock = std::function<MonotonicTime()>;
  explicit ProcessFiguresReader(std::string proc_root = "/proc", Clock clock = {});

  // Reads both files again. Afterwards figures() holds what was read, or
  // none when a file could not be read or parsed.
  void refresh();
  std::optional<Figures> figures() const { return figures_; }

 private:
  std::string root_;
  Clock clock_;
  std::optional<Figures> figures_;
  std::optional<std::pair<MonotonicTime, double>> last_cpu_;  // when, CPU seconds then
};

// A ring of at most 60 samples, oldest first.
class SampleHistory {
 public:
  static constexpr size_t kCapacity = 60;
  void push(double value) {
    if (values_.size() == kCapacity) values_.pop_front();
    values_.push_back(value);
  }
  const std::deque<double>& values() const { return values_; }
  size_t size() const { return values_.size(); }

 private:
  std::deque<double> values_;
};

struct PerformanceState {
  using ReaderFactory = std::function<std::unique_ptr<ProcessFiguresReader>()>;
  static constexpr std::chrono::milliseconds kSampleInterval{500};
  static constexpr std::chrono::milliseconds kRefreshInterval{500};

  std::optional<uint64_t> working_set;  // from the last finished refresh that found the process
  std::optional<float> cpu;             // percent, likewise
  std::optional<float> frame_time;      // seconds, taken at the last sample
  SampleHistory frame_time_history;     // milliseconds
  SampleHistory working_set_history;    // bytes
  SampleHistory cpu_history;            // percent
  std::optional<MonotonicTime> last_sample;
  std::optional<MonotonicTime> last_refresh_start;
  std::unique_ptr<ProcessFiguresReader> figures_reader;  // absent while a refresh holds it
  // How a refresh thread gets a reader when none is handed over; tests
  // point it at a fixture /proc.
  ReaderFactory make_reader = [] { return std::make_unique<ProcessFiguresReader>(); };
  // How the refresh thread is started: std::thread unless replaced (tests
  // stand in for a system that refuses threads: a start that throws
  // std::system_error).
  using ThreadStart = std::function<std::thread(std::function<void()> run)>;
  ThreadStart start_thread = [](std::function<void()> run) { return std::thread(std::move(run)); };

  PerformanceState() = default;
  PerformanceState(PerformanceState&&) noexcept = default;
  PerformanceState& operator=(PerformanceState&&) noexcept = default;
  ~PerformanceState();

  // Takes the result of a finished refresh (its figures, its reader), and
  // starts the next refresh when none runs and 500 ms passed since the
  // last start (a clock reading earlier than it skips). Never waits.
  void poll_system_figures(MonotonicTime now);
  // Takes a sample when none was taken yet or 500 ms passed since the last
  // (a clock reading earlier than it skips): the frame time (seconds; none
  // when the shell reports none) and the current process figures join
  // their histories; absent figures add nothing. True when sampled.
  bool take_sample(MonotonicTime now, std::optional<float> frame_seconds);
  // Whether a refresh thread is running (or finished and not yet taken).
  bool refreshing() const { return refresh_ != nullptr; }

 private:
  struct Refresh;
  std::shared_ptr<Refresh> refresh_;
  std::thread thread_;
};

// The texts of the widget's values ("—" when absent).
std::string frame_time_text(std::optional<double> milliseconds);  // "16.7 ms"
std::string working_set_text(std::optional<double> bytes, bool decimal_sizes);
std::string cpu_text(std::optional<double> percent);  // "12%"

// The graph of one history between `left` and `right`, within a row from
// `top` to `bottom` (two points inside each edge): one point per sample,
// oldest first; a single sample stands at the right end, equal samples at
// mid height. NaN samples are left out of the range.
struct GraphPoint {
  float x = 0, y = 0;
  bool operator==(const GraphPoint&) const = default;
};
std::vector<GraphPoint> graph_points(const std::deque<double>& history, float left, float right, float top,
                                     float bottom);
// The history read at `t` (0 oldest … 1 newest), interpolated between the
// two samples around it; none for an empty history.
std::optional<double> history_reading(const std::deque<double>& history, double t);
// The y of a value in the graph of `history` (as graph_points places it).
float graph_y(const std::deque<double>& history, double value, float top, float bottom);

}  // namespace qv
